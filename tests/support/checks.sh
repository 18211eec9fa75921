# Sourced by the shell tests. `check DESCRIPTION COMMAND...` runs the command and says "ok" or
# "FAILED" with the description; `checks_done` ends the test with the verdict on all of them.
failures=0
check() {
  local description=$1
  shift
  if "$@"; then
    echo "ok: $description"
  else
    echo "FAILED: $description"
    failures=$((failures + 1))
  fi
}
checks_done() {
  ((failures == 0)) || { echo "$failures checks failed"; exit 1; }
  echo "all checks passed"
}
