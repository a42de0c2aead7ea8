#!/usr/bin/env bash
# Usage: check_man_page.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "groff failed on $page: $warnings"; exit 1; }
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi
status=0
for option in $("$program" print --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  if ! grep -qF -- "${option//-/\\-}" "$page"; then
    echo "$page does not describe $option"
    status=1
  fi
done
exit $status
