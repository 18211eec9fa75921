#!/usr/bin/env python3
"""Folder-level include graph of src/: arrows, arrows that run upward, and folder cycles.

Usage: tools/include_graph.py [CHECKOUT] [-v]   (-v lists every arrow)
"""
import os, re, sys, itertools
root = next((a for a in sys.argv[1:] if a != "-v"), ".")
def folder(path):
    parts = path.split('/')
    if parts[0] in ('features',) and len(parts) > 2: return '/'.join(parts[:2])
    if parts[0] in ('app', 'core', 'shared', 'engine', 'desktop') and len(parts) > 2: return '/'.join(parts[:2])
    return parts[0]
edges = {}
for d, _, files in os.walk(os.path.join(root, 'src')):
    for f in files:
        if not f.endswith(('.h', '.cpp')): continue
        rel = os.path.relpath(os.path.join(d, f), os.path.join(root, 'src'))
        src = folder(rel)
        for m in re.finditer(r'^#include "([^"]+)"', open(os.path.join(d, f), encoding='utf-8').read(), re.M):
            inc = m.group(1)
            if not os.path.exists(os.path.join(root, 'src', inc)): continue
            dst = folder(inc)
            if dst != src: edges.setdefault(src, set()).add(dst)
nodes = sorted(set(edges) | set(itertools.chain.from_iterable(edges.values())))
print(f"folders: {len(nodes)}, edges: {sum(len(v) for v in edges.values())}")
layer = lambda n: n.split('/')[0]
up = [(a, b) for a in edges for b in edges[a]
      if (layer(a) in ('shared', 'core', 'codec') and layer(b) in ('features', 'app'))
      or (layer(a) == 'features' and layer(b) == 'app')]
print("upward arrows:", sorted(up) if up else "none")
cycles = sorted({tuple(sorted((a, b))) for a in edges for b in edges[a] if a in edges.get(b, ())})
print("two-folder cycles:", cycles if cycles else "none")
# longer cycles via SCC
idx = {}; low = {}; stack = []; on = set(); sccs = []; c = [0]
def strong(v):
    idx[v] = low[v] = c[0]; c[0] += 1; stack.append(v); on.add(v)
    for w in edges.get(v, ()):
        if w not in idx: strong(w); low[v] = min(low[v], low[w])
        elif w in on: low[v] = min(low[v], idx[w])
    if low[v] == idx[v]:
        comp = []
        while True:
            w = stack.pop(); on.discard(w); comp.append(w)
            if w == v: break
        if len(comp) > 1: sccs.append(sorted(comp))
sys.setrecursionlimit(10000)
for n in nodes:
    if n not in idx: strong(n)
print("strongly connected groups:", sccs if sccs else "none")
if '-v' in sys.argv:
    for a in sorted(edges): print(f"  {a} -> {', '.join(sorted(edges[a]))}")
