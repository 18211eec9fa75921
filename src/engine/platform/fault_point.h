#pragma once

// Named steps where a test build can end the process as a crash or a kill would, so that crash
// recovery is proven at each of them. Release builds compile the macro to nothing.
//
// The environment variable YUNFAN_FAULT_POINT names one point, "NAME" for its first pass or
// "NAME@N" for its N-th; the process kills itself there (SIGKILL, TerminateProcess). The variable
// is read and removed at start-up, so processes started later (the recovery watcher) never
// inherit it.

#if defined(YUNFAN_FAULT_POINTS)
namespace yunfan {
void ReachFaultPoint(const char* name);
}  // namespace yunfan
#define YUNFAN_FAULT_POINT(name) ::yunfan::ReachFaultPoint(name)
#else
#define YUNFAN_FAULT_POINT(name) static_cast<void>(0)
#endif
