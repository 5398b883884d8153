#!/bin/bash
# TamrakScope.1 renders without warnings and names every option of
# `TamrakScope --help` (which needs no display), so that neither falls behind.
#   man_test.sh TAMRAKSCOPE TamrakScope.1
set -u
tool=$1 page=$2
export LC_ALL=C.UTF-8
failed=0
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "FAIL: groff warnings: $warnings"; failed=1; }
text=$(groff -man -Tascii -P-c -P-b -P-o -P-u "$page" 2>/dev/null)
options=$("$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || { echo "FAIL: no options in TamrakScope --help"; failed=1; }
for o in $options; do
  grep -q -- "$o\b" <<<"$text" || { echo "FAIL: the man page lacks $o"; failed=1; }
done
# The old host trigger option is refused, naming the new one.
message=$("$tool" --trigger 3 2>&1 >/dev/null)
status=$?
[[ $status == 2 && $message == *"--trigger-input"* ]] || {
  echo "FAIL: --trigger gave status $status: $message"
  failed=1
}
exit $failed
