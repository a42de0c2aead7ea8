#!/usr/bin/env bash
# man_pages_test.sh SOURCE_DIR: every man page formats without a groff warning, each
# command has its page, and TAGSMITH.DOC is plain ASCII text of at most 79 columns.
set -u
source=$1
source "$(dirname "$0")/../support/checks.sh"
command -v groff >/dev/null || { echo "groff is not installed (package groff-base)"; exit 1; }

for page in tagsmith tagsmith-doctor tagsmith-preview tagsmith-lib tagsmith-printers; do
  [ -f "$source/man/$page.1" ] || fail "man/$page.1 is missing"
done
for page in "$source"/man/*.1; do
  warnings=$(groff -ww -z -man "$page" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
    fail "$(basename "$page"): groff says: $warnings"
  else
    echo "ok: $(basename "$page")"
  fi
done

doc="$source/docs/TAGSMITH.DOC"
if [ ! -s "$doc" ]; then
  fail "docs/TAGSMITH.DOC is missing"
else
  bad=$(LC_ALL=C grep -n $'[^\t -~]' "$doc" | head -3)
  [ -z "$bad" ] || fail "TAGSMITH.DOC holds bytes other than printable ASCII: $bad"
  long=$(awk 'length > 79 { print FILENAME ":" FNR }' "$doc" | head -3)
  [ -z "$long" ] || fail "TAGSMITH.DOC has lines over 79 columns: $long"
  [ -z "$bad" ] && [ -z "$long" ] && echo "ok: TAGSMITH.DOC is plain ASCII"
fi

echo "man pages: $failures failures"
[ "$failures" -eq 0 ]
