#!/bin/bash
# The man page and the bash completion, against the tool's own help, so that
# neither falls behind a command or option added later.
#   docs_test.sh man TAMRAK tamrak.1
#   docs_test.sh completion TAMRAK tamrak.bash
set -u
mode=$1 tool=$2 file=$3
export LC_ALL=C.UTF-8
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Command names listed under "Commands:" (the top level) or "Subcommands:" in a help text.
subcommands() {
  "$tool" "$@" --help | sed -n '/^\(Sub\)\?[Cc]ommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'
}
# Long options in a help text's "Options:" block.
options() {
  "$tool" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -o -- '--[a-z][a-z-]*' | sort -u
}

commands=$(subcommands)
[[ -n $commands ]] || fail "no subcommands in tamrak --help"
# Each command path: "acquire", "counter set", ...
paths=()
for c in $commands; do
  paths+=("$c")
  [[ $c == help ]] && continue
  for s in $(subcommands "$c"); do paths+=("$c $s"); done
done

case $mode in
  man)
    warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
    [[ -z $warnings ]] || fail "groff warnings: $warnings"
    text=$(groff -man -Tascii -P-c -P-b -P-o -P-u "$file" 2>/dev/null)
    for p in "${paths[@]}"; do
      grep -q -- "tamrak $p\b\|^ *$p\b" <<<"$text" || fail "man page lacks the command '$p'"
      read -r -a path <<<"$p"
      for o in $(options "${path[@]}"); do
        grep -q -- "$o\b" <<<"$text" || fail "man page lacks '$p $o'"
      done
    done
    for o in $(options); do
      grep -q -- "$o\b" <<<"$text" || fail "man page lacks the global option $o"
    done
    for s in 0 1 2 3 130; do
      grep -q "^ *$s\b" <<<"$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")" || fail "man page lacks exit status $s"
    done
    ;;
  completion)
    # shellcheck source=/dev/null
    source "$file"
    complete_line() {  # the words of a command line; the last is the one completed
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _tamrak
      printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
    }
    expect() {  # expect "WANT" words...
      local want=$1 got
      shift
      got=$(complete_line "$@")
      [[ $got == "$want" ]] || fail "'$*<TAB>' gave '$got', expected '$want'"
    }
    expect "acquire" tamrak ac
    expect "--format" tamrak acquire --for
    expect "csv hdf5 raw sr" tamrak acquire --format ""
    expect "raw" tamrak --device 1 acquire --rate 10 --format r
    expect "diff rse" tamrak acquire --mode ""
    expect "external soft" tamrak acquire --trigger ""
    expect "--device --help in out" tamrak dio ""
    expect "in" tamrak dio i
    expect "--device --help" tamrak dio out ""
    expect "" tamrak acquire --rate ""
    # Files for --out and --file.
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    touch "$dir/points.txt" "$dir/scan.h5"
    expect "$dir/points.txt" tamrak wave 0 --file "$dir/po"
    expect "$dir/scan.h5" tamrak acquire --out "$dir/sc"
    # Every command and option of the tool's help is offered.
    got=$(complete_line tamrak "")
    for c in $commands; do
      [[ " $got " == *" $c "* ]] || fail "'tamrak <TAB>' lacks $c"
    done
    for p in "${paths[@]}"; do
      read -r -a path <<<"$p"
      [[ ${path[0]} == help ]] && continue
      if ((${#path[@]} > 1)); then
        [[ " $(complete_line tamrak "${path[0]}" "") " == *" ${path[1]} "* ]] ||
          fail "'tamrak ${path[0]} <TAB>' lacks ${path[1]}"
      fi
      got=$(complete_line tamrak "${path[@]}" --)
      for o in $(options "${path[@]}"); do
        [[ " $got " == *" $o "* ]] || fail "'tamrak $p --<TAB>' lacks $o"
      done
    done
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
((failed == 0)) && echo "ok: $mode covers ${#paths[@]} commands"
exit $failed
