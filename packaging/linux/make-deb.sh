#!/usr/bin/env bash
# Stages the Linux package's tree and builds the .deb with dpkg-deb: the programs and the kernel
# under /opt/yunfan, the desktop entry and icon under /usr/share, the dependencies from the
# shared libraries the programs link (dpkg-shlibdeps), and the maintainer scripts beside this
# file. Everything is owned by root in the package; modes are set here, not taken from the tree.
set -euo pipefail

usage() {
  cat >&2 <<'USAGE'
usage: make-deb.sh --package NAME --version VERSION --summary TEXT --client FILE --service FILE
                   --kernel-dir DIR --output-dir DIR [--test-build]
  DIR of --kernel-dir holds mihomo, geoip.dat and geosite.dat.
  --test-build marks a package carrying a stand-in kernel: it conflicts with the release.
USAGE
  exit 2
}

package="" version="" summary="" client="" service="" kernel_dir="" output_dir="" test_build=0
while (($#)); do
  case "$1" in
    --package) package=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --summary) summary=$2; shift 2 ;;
    --client) client=$2; shift 2 ;;
    --service) service=$2; shift 2 ;;
    --kernel-dir) kernel_dir=$2; shift 2 ;;
    --output-dir) output_dir=$2; shift 2 ;;
    --test-build) test_build=1; shift ;;
    *) usage ;;
  esac
done
[[ -n $package && -n $version && -n $summary && -n $client && -n $service && -n $output_dir ]] ||
  usage

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "make-deb.sh: $*" >&2; exit 1; }

[[ -n $kernel_dir ]] ||
  fail "no kernel given: set the CMake cache path YUNFAN_KERNEL_DIR to a folder holding mihomo, geoip.dat and geosite.dat"
for file in mihomo geoip.dat geosite.dat; do
  [[ -f $kernel_dir/$file && ! -L $kernel_dir/$file ]] || fail "$kernel_dir/$file is missing (or a link)"
done
[[ -x $kernel_dir/mihomo ]] || fail "$kernel_dir/mihomo is not executable"

architecture=$(dpkg --print-architecture)
mkdir -p "$output_dir"
output_dir=$(cd "$output_dir" && pwd)
stage="$output_dir/$package.stage"
rm -rf "$stage"
umask 022
install -d -m 0755 "$stage/DEBIAN" "$stage/opt/yunfan" "$stage/usr/share/applications" \
  "$stage/usr/share/icons/hicolor/scalable/apps" "$stage/usr/share/doc/$package" \
  "$stage/usr/share/lintian/overrides"

# Debug info stays in the build tree; the package carries stripped programs.
install_program() {
  install -m 0755 "$1" "$2"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}
install_program "$client" "$stage/opt/yunfan/yunfan_client"
install_program "$service" "$stage/opt/yunfan/yunfan_service"
# A release kernel ships exactly as given; the stand-in is one of our own test programs.
if ((test_build)); then
  install_program "$kernel_dir/mihomo" "$stage/opt/yunfan/mihomo"
else
  install -m 0755 "$kernel_dir/mihomo" "$stage/opt/yunfan/mihomo"
fi
install -m 0644 "$kernel_dir/geoip.dat" "$kernel_dir/geosite.dat" "$stage/opt/yunfan/"

install -m 0644 "$here/yunfan.desktop" "$stage/usr/share/applications/yunfan.desktop"
install -m 0644 "$here/yunfan.svg" "$stage/usr/share/icons/hicolor/scalable/apps/yunfan.svg"
install -m 0644 "$here/copyright" "$stage/usr/share/doc/$package/copyright"
install -m 0644 "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/$package"

# The changelog's date is the build's, or SOURCE_DATE_EPOCH's for a reproducible package.
date_text=$(date -R ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
printf '%s (%s) unstable; urgency=medium\n\n  * %s\n\n -- Yunfan developers <dev@yunfan.app>  %s\n' \
  "$package" "$version" "$summary" "$date_text" |
  gzip -9n >"$stage/usr/share/doc/$package/changelog.gz"
touch ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"} "$stage/usr/share/doc/$package/changelog.gz"

for script in postinst prerm postrm; do
  install -m 0755 "$here/$script" "$stage/DEBIAN/$script"
done

# dpkg-shlibdeps reads the package name from a debian/control of the current folder.
shlibs_dir=$(mktemp -d)
trap 'rm -rf "$shlibs_dir"' EXIT
mkdir "$shlibs_dir/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" \
  >"$shlibs_dir/debian/control"
shlibs=$(cd "$shlibs_dir" &&
  dpkg-shlibdeps -O "$stage/opt/yunfan/yunfan_client" "$stage/opt/yunfan/yunfan_service" \
    "$stage/opt/yunfan/mihomo" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || fail "dpkg-shlibdeps found no dependencies"

conflicts="" description_extra=" ."
if ((test_build)); then
  conflicts=$'Conflicts: yunfan\nReplaces: yunfan\n'
  description_extra=$' .\n TEST PACKAGE: its kernel is the development stand-in, which carries\n traffic straight out without any tunnel. Never give it to users.'
else
  description_extra=$' .\n The package includes the Mihomo kernel and its geo databases.'
fi

installed_size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/md5sums"

substitute() {
  local text
  text=$(<"$here/control.in")
  text=${text//@PACKAGE@/$package}
  text=${text//@VERSION@/$version}
  text=${text//@ARCHITECTURE@/$architecture}
  text=${text//@INSTALLED_SIZE@/$installed_size}
  text=${text//@SHLIBS@/$shlibs}
  text=${text//@CONFLICTS@/$conflicts}
  text=${text//@SUMMARY@/$summary}
  text=${text//@DESCRIPTION_EXTRA@/$description_extra}
  printf '%s\n' "$text"
}
substitute >"$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/control"

deb="$output_dir/${package}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
rm -rf "$stage"
echo "$deb"
