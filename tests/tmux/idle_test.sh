#!/usr/bin/env bash
# The real program walked through the wizard in a private tmux server: while it waits
# for a key (title, library chooser, graphic chooser, label editor, the printer pop-up
# after its beeps) it does not wake at all; the pop-up's pauses between beeps wake it
# once each. Also: a file size limit on the printer file is a pop-up, not death.
# $1 = the program, $2 = the folder of the sample libraries.
set -u
program=$(realpath "$1")
samples=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
export LC_ALL=C.UTF-8

# Times the process (all its threads) went to sleep or was put aside: each wake-up from
# a wait is one.
switches() {
  local total=0 field
  for status in /proc/"$1"/task/*/status; do
    for field in voluntary_ctxt_switches nonvoluntary_ctxt_switches; do
      total=$((total + $(awk -v f="$field:" '$1 == f {print $2}' "$status")))
    done
  done
  echo "$total"
}
# wake_ups PID SECONDS: the wake-ups within that many seconds.
wake_ups() {
  local before after
  before=$(switches "$1")
  sleep "$2"
  after=$(switches "$1")
  echo $((after - before))
}
# idle NAME WHERE: once the screen has settled, no wake-up in 3 s.
idle() {
  sleep 0.5
  check "wake-ups in 3 s at $2" "$(wake_ups "$(cat "$work/$1/pid")" 3)" "0"
}
# session NAME: a program started in a copy of the sample libraries, at its title.
session() {
  mkdir -p "$work/$1/start"
  cp "$samples"/* "$work/$1/start/"
  start "$1" 80 24
  wait_for "the title screen ($1)" screen_has "$1" "TAGSMITH  STUDIO"
}
# to_label_editor NAME: from the title through drive C's root, the first library and its first graphic.
to_label_editor() {
  tm send-keys -t "$1" Space
  wait_for "the drive prompt ($1)" screen_has "$1" "CHANGE DRIVE TO" || return 1
  tm send-keys -t "$1" Enter Enter
  wait_for "the library chooser ($1)" screen_has "$1" "HIGHLIGHT GRAPHIC LIBRARY AND PRESS ENTER" || return 1
  [ "${2:-}" = measure ] && idle "$1" "the library chooser"
  tm send-keys -t "$1" Enter
  wait_for "the graphic chooser ($1)" screen_has "$1" "HIGHLIGHT GRAPHIC AND PRESS ENTER" || return 1
  [ "${2:-}" = measure ] && idle "$1" "the graphic chooser"
  tm send-keys -t "$1" Enter
  wait_for "the label editor ($1)" screen_has "$1" "ENTER TEXT FOR LABEL AND PRESS END OR F5 WHEN DONE"
}
# print NAME COUNT: from the label editor, COUNT labels on the IBM printer.
print() {
  tm send-keys -t "$1" End
  wait_for "the number of labels ($1)" screen_has "$1" "ENTER NUMBER OF LABELS TO PRINT" || return 1
  tm send-keys -t "$1" "$2" Enter
  wait_for "the printer menu ($1)" screen_has "$1" "IBM Printer" || return 1
  tm send-keys -t "$1" Enter
}

if session steps; then
  idle steps "the title screen"
  to_label_editor steps measure && idle steps "the label editor"
fi

# A printer in a folder that does not exist: the pop-up.
mkdir -p "$work/popup"
echo "printer='$work/popup/no-such-folder/printer.prn'" > "$work/popup/setup"
if session popup && to_label_editor popup && print popup 1; then
  if wait_for "the printer pop-up" screen_has popup "DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY"; then
    # Shown at the first of the two pauses of half a second between the three beeps.
    pauses=$(wake_ups "$(cat "$work/popup/pid")" 1.5)
    if [ "$pauses" -ge 1 ] && [ "$pauses" -le 4 ]; then
      echo "ok: the pauses between the beeps wake it $pauses times"
    else
      fail "the pauses between the beeps woke it $pauses times (1 to 4 expected)"
    fi
    idle popup "the printer pop-up after its beeps"
    # F10 and a key close it; the printer reset of the quit path fails the same way, and
    # F10 pressed at its pop-up gives up.
    tm send-keys -t popup F10 Space
    sleep 1
    wait_for "the quit path's pop-up" screen_has popup "DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY" &&
      tm send-keys -t popup F10 Space
    wait_for "the program to end on F10 at the pop-up" test -f "$work/popup/status"
    check "exit status after F10 at the pop-up" "$(cat "$work/popup/status" 2>/dev/null)" "0"
  fi
fi

# A file size limit of 8 KB on the printer file, which 20 labels pass: the write fails,
# the pop-up shows, and the program lives on.
mkdir -p "$work/limit"
echo "ulimit -f 8" > "$work/limit/setup"
if session limit && to_label_editor limit && print limit 20; then
  if wait_for "the pop-up at the file size limit" screen_has limit "[ PROBLEM ]"; then
    check "still running at the file size limit" "$(test -f "$work/limit/status" && echo ended || echo running)" "running"
    kill -TERM "$(cat "$work/limit/pid")"
    wait_for "the program to end on SIGTERM at the pop-up" test -f "$work/limit/status"
    check "exit status after SIGTERM at the pop-up" "$(cat "$work/limit/status" 2>/dev/null)" "143"
    terminal_restored limit "SIGTERM at the pop-up"
  fi
fi

echo "tmux idle test: $failures failures"
[ "$failures" -eq 0 ]
