#!/usr/bin/env bash
# The Debian package of a finished build: `cpack -G DEB` of the build, into a temporary folder,
# then its file list (dpkg-deb -c) and its control fields (dpkg-deb -I).
#   debian_package_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "debian_package_test: $*" >&2
  exit 1
}

if ! (cd "$build" && "$cpack" -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
packages=("$work"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one package, found: ${packages[*]}"
deb=${packages[0]}

# Every deliverable, in its place under /usr.
dpkg-deb -c "$deb" >"$work/listing"
sed -e 's/^.* \.\//\//' -e 's/ -> .*$//' "$work/listing" >"$work/files"
for path in \
  /usr/lib/libVelTorSDKWrapper.so.1 \
  /usr/lib/libVelTorSDKWrapper.so \
  /usr/include/veltor/veltor_api.h \
  /usr/include/veltor/veltor_packer.h \
  /usr/include/veltor/veltor_wrapper.h \
  /usr/lib/pkgconfig/veltor-sdk.pc \
  /usr/lib/cmake/VelTorSDK/VelTorSDKConfig.cmake \
  /usr/lib/cmake/VelTorSDK/VelTorSDKConfigVersion.cmake \
  /usr/lib/cmake/VelTorSDK/VelTorSDKTargets.cmake \
  /usr/lib/veltor/VelTor.app/Contents/MacOS/VelTor \
  "/usr/lib/veltor/VelTor.app/Contents/Frameworks/VelTor Helper.app/Contents/MacOS/VelTor Helper" \
  /usr/lib/veltor/VelTor.app/Contents/Resources/scripts.vkpkgz \
  /usr/lib/veltor/VelTor.app/Contents/Resources/thirdpartylegalnotices.txt \
  /usr/lib/veltor/VelTorContainer \
  /usr/lib/veltor/logo.png \
  /usr/bin/veltor_packer \
  /usr/share/doc/veltor-sdk/examples/minimal_host/minimal_host.c \
  /usr/share/doc/veltor-sdk/examples/minimal_host/CMakeLists.txt; do
  grep -qxF "$path" "$work/files" || fail "missing $path"
done
outside=$(grep -vx -e / -e '/usr/.*' "$work/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The library under its soname, the development link pointing at it.
grep -q -- '\./usr/lib/libVelTorSDKWrapper\.so -> libVelTorSDKWrapper\.so\.1$' "$work/listing" ||
  fail "libVelTorSDKWrapper.so is no link to libVelTorSDKWrapper.so.1"

# The package's own .pc file names the package's prefix.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/veltor-sdk.pc >"$work/veltor-sdk.pc"
grep -qx 'prefix=/usr' "$work/veltor-sdk.pc" || fail "veltor-sdk.pc: $(head -1 "$work/veltor-sdk.pc")"

# The control fields: the libraries the programs link (found by dpkg-shlibdeps) and what they
# load at run time.
dpkg-deb -I "$deb" >"$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = veltor-sdk ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.7.3 ] || fail "Version: $(field Version)"
depends=$(field Depends)
for package in libc6 libstdc++6 libqt5core5a libqt5webenginewidgets5 libqt5webenginecore5 libssl3 libzip4 \
  libzstd1 libqt5multimedia5-plugins gstreamer1.0-plugins-good nlohmann-json3-dev; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package: $depends"
done
[[ "$(field Recommends)" == *fonts-noto-cjk* ]] || fail "Recommends: $(field Recommends)"
# The package declares the library's soname for hosts packaged against it.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs >"$work/shlibs" 2>/dev/null || fail "no shlibs control file"
grep -q '^libVelTorSDKWrapper 1 veltor-sdk' "$work/shlibs" || fail "shlibs: $(cat "$work/shlibs")"
echo "debian_package_test: $(wc -l <"$work/files") entries; Depends: $depends"
