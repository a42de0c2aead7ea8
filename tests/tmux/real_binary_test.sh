#!/usr/bin/env bash
# The real program on a real pseudo-terminal inside a private tmux server: the title
# screen, F10, the printer bytes, the information screen left behind, the tty settings
# after F10, SIGTERM, SIGHUP and a suspend, the message for a small window, ESC 0.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="tagsmith-test-$$-$RANDOM"
tm() { TERM=xterm-256color tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

source "$here/../support/checks.sh"
screen_has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
pane_flag() { tm display -p -t "$1" "#{$2}"; }
alternate_screen_with_title() { [ "$(pane_flag "$1" alternate_on)" = 1 ] && screen_has "$1" "TAGSMITH  STUDIO"; }

# start NAME COLUMNS ROWS: a session running the program under pane.sh.
start() {
  mkdir -p "$work/$1/start"
  tm new-session -d -s "$1" -x "$2" -y "$3" "bash '$here/pane.sh' '$program' '$work/$1'"
}

tm start-server \; set -g default-terminal tmux-256color \; set -g escape-time 0 \; set -g exit-empty off

# F10 at the title screen.
export LC_ALL=C.UTF-8
start quit 80 24
if wait_for "the title screen" screen_has quit "TAGSMITH  STUDIO"; then
  mapfile -t rows < <(tm capture-pane -p -t quit)
  line=$(printf '═%.0s' $(seq 41))
  check "row 5 holds the top of the box" "${rows[4]:17:43}" "╔${line}╗"
  check "row 13 holds the bottom of the box" "${rows[12]:17:43}" "╚${line}╝"
  check "row 7 names the program" "${rows[6]:17:43}" "║            TAGSMITH  STUDIO             ║"
  check "row 11 holds the version" "${rows[10]:17:43}" "║              version 1.0                ║"
  for r in 6 8 9 10 12; do
    row=${rows[r - 1]}
    check "row $r has the box sides" "${row:17:1}${row:59:1}" "║║"
  done
  check "nothing stands left of the box on row 5" "${rows[4]:0:17}" "                 "
  check "row 4 above the box is blank" "$(echo "${rows[3]}" | tr -d ' ')" ""
  check "row 14 below the box is blank" "$(echo "${rows[13]}" | tr -d ' ')" ""
  tm send-keys -t quit F10
  if wait_for "the program to end on F10" test -f "$work/quit/status"; then
    check "exit status after F10" "$(cat "$work/quit/status")" "0"
    check "printer bytes" "$(od -An -tx1 "$work/quit/printer.prn" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" "1b 40"
    check "stty -g after F10" "$(cat "$work/quit/stty.after")" "$(cat "$work/quit/stty.before")"
    check "alternate screen left" "$(pane_flag quit alternate_on)" "0"
    check "cursor visible" "$(pane_flag quit cursor_flag)" "1"
    check "keypad mode off" "$(pane_flag quit keypad_cursor_flag)" "0"
    if screen_has quit "*************************"; then echo "ok: the information screen stays"; else fail "the information screen is not on the terminal"; fi
  fi
fi

# A suspend and resume, then SIGTERM; SIGHUP.
for signal in TERM HUP; do
  name=sig$signal
  start "$name" 80 24
  wait_for "the title screen ($signal run)" screen_has "$name" "TAGSMITH  STUDIO" || continue
  pid=$(cat "$work/$name/pid")
  if [ "$signal" = TERM ]; then
    kill -TSTP "$pid"
    if wait_for "the program to stop" test -f "$work/$name/stty.stopped"; then
      check "stty -g while suspended" "$(cat "$work/$name/stty.stopped")" "$(cat "$work/$name/stty.before")"
      check "alternate screen left while suspended" "$(pane_flag "$name" alternate_on)" "0"
      touch "$work/$name/resume"
      wait_for "the title redrawn after resume" alternate_screen_with_title "$name" && echo "ok: resume redraws"
    fi
  fi
  kill -"$signal" "$pid"
  if wait_for "the program to end on SIG$signal" test -f "$work/$name/status"; then
    check "exit status after SIG$signal" "$(cat "$work/$name/status")" "$((128 + $(kill -l "$signal")))"
    check "stty -g after SIG$signal" "$(cat "$work/$name/stty.after")" "$(cat "$work/$name/stty.before")"
    check "alternate screen left after SIG$signal" "$(pane_flag "$name" alternate_on)" "0"
    check "no printer bytes after SIG$signal" "$(cat "$work/$name/printer.prn" 2>/dev/null)" ""
  fi
done

# Too small a window, then large enough.
start small 72 20
if wait_for "the size message" screen_has small "tagsmith needs a terminal of at least 80 x 24 (this one is 72 x 20)"; then
  echo "ok: size message"
  tm resize-window -t small -x 80 -y 24
  wait_for "the title after the resize" screen_has small "TAGSMITH  STUDIO" && echo "ok: the screen comes back"
  # ESC 0 is F10 for terminals that keep F10 for their menu.
  tm send-keys -t small Escape 0
  wait_for "the program to end on ESC 0" test -f "$work/small/status"
  check "exit status after ESC 0" "$(cat "$work/small/status" 2>/dev/null)" "0"
  check "printer bytes after ESC 0" "$(od -An -tx1 "$work/small/printer.prn" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" "1b 40"
fi

# tagsmith doctor reads the size of the terminal it runs in, also with its output in a pipe.
tm new-session -d -s doctor -x 100 -y 30 "cd '$work' && '$program' doctor | cat > '$work/doctor.out'; touch '$work/doctor.done'; sleep 600"
if wait_for "tagsmith doctor to end" test -f "$work/doctor.done"; then
  grep -qF "window:     100 x 30 (large enough)" "$work/doctor.out" && echo "ok: doctor tells the window size" ||
    fail "doctor does not tell the size 100 x 30: $(grep window: "$work/doctor.out")"
fi

echo "tmux test: $failures failures"
[ "$failures" -eq 0 ]
