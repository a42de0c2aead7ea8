#!/usr/bin/env bash
# include_direction.sh SOURCE_DIR: every #include "..." under SOURCE_DIR (the program's
# src/) names a room the including file's room may use. The order, lowest first:
#   ports < core < console < wizard/services < wizard < the steps (library, graphics,
#   label, print, closing; none includes another), and beside the wizard
#   core < host, core < render, host + render < libtool < commands; main.cpp uses all;
#   render < pages (the page printer module, which the host loads, never includes).
#   The drawing module (drawing/, a shared object of its own) sees only the headers it
#   shares with the program: render's and libtool's, none of which it links.
# include_direction.sh --self-test: shows that a wrong include is refused.
set -u

declare -A allowed=(
  [ports]="ports"
  [core]="ports core"
  [console]="ports core console"
  [services]="ports core console services"
  [wizard]="ports core console services wizard"
  [host]="ports core host"
  [render]="ports core render"
  [pages]="ports core render pages"
  [libtool]="ports core host render libtool"
  [commands]="ports core host render libtool commands"
  [drawing]="render libtool drawing"
  [main]="ports core console services wizard library graphics label print closing host render libtool commands"
)
for step in library graphics label print closing; do allowed[$step]="ports core console services wizard $step"; done

# The room of a path below src/ (a file, or the folder part of an include).
room_of() {
  case $1 in
    wizard/services/*) echo services ;;
    main.cpp) echo main ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

check() {
  local source=$1 status=0 checked=0 file header
  while IFS= read -r -d '' file; do
    local relative=${file#"$source"/} from
    from=$(room_of "$relative")
    if [ -z "${allowed[$from]+x}" ]; then
      echo "FAIL: $relative lies in no known room; add its folder to $0"
      status=1
      continue
    fi
    while IFS= read -r header; do
      local to
      to=$(room_of "$header")
      checked=$((checked + 1))
      if [ -z "$to" ] || [ -z "${allowed[$to]+x}" ]; then
        echo "FAIL: $relative includes \"$header\", which names no room"
        status=1
      elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "FAIL: $relative ($from) includes \"$header\" ($to), a room it may not use"
        status=1
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  done < <(find "$source" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
  [ "$checked" -gt 0 ] || { echo "FAIL: no includes found under $source"; return 1; }
  [ $status -eq 0 ] && echo "ok: $checked includes, none runs back up"
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  status=0
  # from|header: each must be refused
  for refused in "wizard/services/Trap.h|library/Chooser.h" "wizard/Session.h|print/Job.h" \
                 "library/Step.cpp|graphics/Chooser.h" "core/Rules.cpp|console/Console.h" \
                 "host/Disk.cpp|wizard/services/Trap.h" "commands/Doctor.cpp|wizard/Steps.h" "core/Rules.cpp|Loose.h"; do
    from=${refused%%|*}; header=${refused#*|}
    rm -rf "$work/src"; mkdir -p "$work/src/${from%/*}"
    printf '#include "%s"\n' "$header" >"$work/src/$from"
    if check "$work/src" >/dev/null; then
      echo "FAIL: $from including $header was let through"; status=1
    else
      echo "ok: $from cannot include $header"
    fi
  done
  rm -rf "$work/src"; mkdir -p "$work/src/library"
  printf '#include "wizard/services/Trap.h"\n#include "wizard/Steps.h"\n#include "library/Other.h"\n' >"$work/src/library/Step.cpp"
  check "$work/src" >/dev/null || { echo "FAIL: a step's allowed includes were refused"; status=1; }
  exit $status
fi

check "${1:?usage: include_direction.sh SOURCE_DIR | --self-test}"
