#!/bin/bash
# The .deb of this build (cmake/PackageDebian.cmake), unpacked into a clean
# root with dpkg -x and used from there: its control fields, every part in
# its Debian place, `tamrak list` on virtual devices with the library beside
# it, a C program built through the unpacked pkg-config file, and the Python
# package imported from the unpacked dist-packages. Exit 77 without dpkg-deb.
#   deb_test.sh BUILD_DIR CONSUMER_SOURCE(tests/cli/install/consumer.c) CC [PYTHON]
set -eu
build=$1 consumer=$2 cc=$3 python=${4:-/usr/bin/python3}
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
  { echo "dpkg-deb or dpkg-shlibdeps missing (Debian: dpkg-dev): skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/out/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Dependencies from the binaries' shared libraries, and libtamrak's shlibs.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libusb-1.0-0 libstdc++6; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Package) == tamrak ]] || fail "Package: $(dpkg-deb -f "$deb" Package)"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './shlibs' || fail "no shlibs file for libtamrak"

root=$work/root
dpkg -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
lib=$(dirname "$(find "$root/usr/lib" -name libtamrak.so.1 | head -1)")
[[ $lib == "$root/usr/lib" || $lib == "$root/usr/lib/$multiarch" ]] || fail "libtamrak.so.1 in $lib"
# udev reads /usr/lib/udev/rules.d and /lib/udev/rules.d; Debian's python3
# reads /usr/lib/python3/dist-packages.
rules=$(find "$root/usr/lib/udev/rules.d" "$root/lib/udev/rules.d" -name 70-tamrak.rules 2>/dev/null | head -1)
[[ -n $rules ]] || fail "the udev rule is not where udev reads it"
for f in usr/bin/tamrak usr/include/tamrak.h usr/share/man/man1/tamrak.1 \
         usr/share/bash-completion/completions/tamrak usr/lib/python3/dist-packages/tamrak/__init__.py \
         "${lib#"$root"/}/pkgconfig/tamrak.pc" "${lib#"$root"/}/cmake/Tamrak/TamrakConfig.cmake"; do
  [[ -s $root/$f ]] || fail "$f is not in the package"
done
# The programs, when this build has them, with their desktop files.
for program in TamrakScope Corvane Haldrin Pessick Wendral Ostrel; do
  if [[ -x $build/programs/$program/$program || -n $(find "$build/programs" -maxdepth 2 -type f -name "$program" 2>/dev/null) ]]; then
    [[ -x $root/usr/bin/$program && -s $root/usr/share/applications/$program.desktop ]] ||
      fail "$program or its desktop file is not in the package"
  fi
done

# The tool from the unpacked tree, on the unpacked library.
LD_LIBRARY_PATH=$lib ldd "$root/usr/bin/tamrak" | grep -q "$lib/libtamrak.so.1" ||
  fail "$root/usr/bin/tamrak does not load $lib/libtamrak.so.1"
out=$(TAMRAK_SIMULATE=2 LD_LIBRARY_PATH=$lib "$root/usr/bin/tamrak" list) || fail "tamrak list: $out"
echo "tamrak list: $out"
[[ $(grep -c '^[01] ' <<<"$out") == 2 ]] || fail "tamrak list does not show devices 0 and 1"

# A C program through the unpacked pkg-config file.
export PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=
eval "flags=($(pkg-config --cflags --libs tamrak))"
include=""
for flag in "${flags[@]}"; do [[ $flag == -I* ]] && include=$(readlink -f "${flag#-I}"); done
[[ $include == "$root/usr/include" ]] || fail "pkg-config gives '${flags[*]}', not $root/usr/include"
"$cc" -o "$work/consumer" "$consumer" "${flags[@]}" || fail "building against the package"
out=$(TAMRAK_SIMULATE=2 LD_LIBRARY_PATH=$lib "$work/consumer") || fail "the consumer: $out"
echo "consumer: $out"

# The Python package from the unpacked dist-packages, on the unpacked library.
out=$(cd "$work" && PYTHONPATH=$root/usr/lib/python3/dist-packages TAMRAK_SIMULATE=2 TAMRAK_LIBRARY=$lib/libtamrak.so.1 \
      "$python" -c 'import tamrak; print(tamrak.__file__); print(tamrak.device_count())') || fail "import tamrak: $out"
mapfile -t got <<<"$out"
[[ ${got[0]} == "$root/usr/lib/python3/dist-packages/tamrak/__init__.py" && ${got[1]} == 2 ]] ||
  fail "python: ${got[*]}"
grep -q "LIBRARY = r'/usr/" "$root/usr/lib/python3/dist-packages/tamrak/_install_location.py" ||
  fail "the Python package does not name the installed library: $(cat "$root/usr/lib/python3/dist-packages/tamrak/_install_location.py")"
echo "ok: $(basename "$deb") unpacked and used"
