#!/usr/bin/env bash
# expect_refused.sh BUILD_DIR TARGET:HEADER...
# Each target must fail to build, and for the right reason: its header is not found.
set -u
build=$1; shift
status=0
for probe in "$@"; do
  target=${probe%%:*}; header=${probe#*:}
  if output=$(cmake --build "$build" --target "$target" 2>&1); then
    echo "FAIL: $target built, so $header is reachable from a layer below it"
    status=1
  elif ! grep -qE "$header(: No such file or directory|' file not found)" <<<"$output"; then
    echo "FAIL: $target did not build, but not for want of $header:"
    echo "$output" | tail -20
    status=1
  else
    echo "ok: $target cannot include $header"
  fi
done
exit $status
