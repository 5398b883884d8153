# Sourced by scripts/test.sh and the steps that run ctest themselves.
# ctest_add_counts LOG SUITE: adds the counts of ctest's closing line in LOG
# ("N% tests passed, F tests failed out of T") to the caller's `passed` and
# `failed`; a log without that line (or with no tests) counts as one failure
# and says so under SUITE's name.
ctest_add_counts() {
  local log=$1 suite=$2 fails total
  read -r fails total < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -1)
  if [[ -z "${total:-}" || "$total" -eq 0 ]]; then
    echo "$suite: no test result (see $log)"
    failed=$((failed + 1))
    return 1
  fi
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}
