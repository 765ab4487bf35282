#!/usr/bin/env bash
# Exit statuses of the program: 0 for help, version and a short headless run; 2 for bad flags.
set -u
bin="$1"
fail=0
expect() {
  local want="$1"; shift
  "$bin" "$@" >/tmp/cli_test.$$ 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then echo "craftstrike $*: exit $got, expected $want"; cat /tmp/cli_test.$$; fail=1; fi
}
expect 0 --help
expect 0 --version
expect 0 --headless --frames 5 --data-dir "$(mktemp -d)"
expect 2 --bogus
expect 2 --frames abc
grep -q "usage:" <("$bin" --bogus 2>&1) || { echo "usage missing after a bad flag"; fail=1; }
rm -f /tmp/cli_test.$$
exit $fail
