#!/bin/bash
# Installs the build to a fresh prefix and uses it as a user would: a C
# program through pkg-config, another through find_package(Tamrak), both run
# against the installed library; the man page, completion and udev rule in
# place, and the message saying where the rule must go.
#   install_test.sh BUILD_DIR SOURCE_DIR(tests/cli/install) CC
set -eu
build=$1 src=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; exit 1; }
grep -q "copy the rule to /etc/udev/rules.d" "$work/install.log" ||
  { echo "FAIL: no message on where the udev rule goes"; cat "$work/install.log"; exit 1; }

pc=$(find "$prefix" -name tamrak.pc)
[[ -n $pc ]] || { echo "FAIL: no tamrak.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_PATH=$(dirname "$pc")
# The flags pkg-config gives must name the new prefix, whatever was
# configured. They are shell words (a space in the prefix comes escaped).
eval "flags=($(pkg-config --cflags --libs tamrak))"
[[ " ${flags[*]} " == *" -I$prefix/"* && " ${flags[*]} " == *" -ltamrak "* ]] ||
  { echo "FAIL: pkg-config gives '${flags[*]}', not under $prefix"; exit 1; }
"$cc" -o "$work/by_pkgconfig" "$src/consumer.c" "${flags[@]}"

cmake -S "$src" -B "$work/consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; exit 1; }

for program in "$work/by_pkgconfig" "$work/consumer/consumer"; do
  out=$(TAMRAK_SIMULATE=2 LD_LIBRARY_PATH=$libdir "$program")
  echo "$(basename "$program"): $out"
  # The library it ran is the installed one, not the build tree's.
  LD_LIBRARY_PATH=$libdir ldd "$program" | grep -q "$libdir/libtamrak.so" ||
    { echo "FAIL: $program does not load $libdir/libtamrak.so"; exit 1; }
done

# The installed tool finds the installed library by itself.
env -u LD_LIBRARY_PATH ldd "$prefix/bin/tamrak" | grep -q "libtamrak.so.* => $prefix/" ||
  { echo "FAIL: $prefix/bin/tamrak does not find $libdir/libtamrak.so"; exit 1; }
TAMRAK_SIMULATE=1 env -u LD_LIBRARY_PATH "$prefix/bin/tamrak" --version >/dev/null ||
  { echo "FAIL: the installed tamrak does not run"; exit 1; }

for f in share/man/man1/tamrak.1 share/bash-completion/completions/tamrak lib/udev/rules.d/70-tamrak.rules; do
  [[ -s $prefix/$f ]] || { echo "FAIL: $prefix/$f not installed"; exit 1; }
done
echo "ok: installed to $prefix and used by pkg-config and find_package"
