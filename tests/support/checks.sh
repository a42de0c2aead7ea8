# Sourced by the shell tests: fail, check and wait_for over a count in $failures.
# A test may define show_state, whose output follows every failure.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  if declare -F show_state >/dev/null; then show_state; fi
}
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', expected '$3'"; fi; }
# wait_for WHAT COMMAND...: retries the command for up to 30 s (slow machines, sanitizers).
wait_for() {
  local what=$1; shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
  return 1
}
