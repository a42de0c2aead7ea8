#!/usr/bin/env bash
# The real program on a real pseudo-terminal inside a private tmux server: the title
# screen, F10, the printer bytes, the information screen left behind, the tty settings
# after F10, SIGTERM, SIGHUP and a suspend, every other signal that ends a program, an
# ignored SIGXFSZ, the message for a small window, ESC 0, F10 in a small window.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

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
    check "printer bytes" "$(printer_bytes "$work/quit/printer.prn")" "1b 40"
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

# Every other signal whose default action ends the program or dumps it, sent from
# outside at once to programs of their own: each puts the terminal back, then dies by it.
fatal_signals="INT QUIT USR1 USR2 ALRM XCPU PIPE VTALRM PROF ABRT SEGV BUS FPE ILL TRAP SYS RTMIN"
for signal in $fatal_signals; do start "fatal$signal" 80 24; done
for signal in $fatal_signals; do
  name=fatal$signal
  wait_for "the title screen (SIG$signal run)" screen_has "$name" "TAGSMITH  STUDIO" || continue
  kill -"$signal" "$(cat "$work/$name/pid")"
done
for signal in $fatal_signals; do
  name=fatal$signal
  [ -f "$work/$name/pid" ] || continue
  wait_for "the program to end on SIG$signal" test -f "$work/$name/status" || continue
  check "exit status after SIG$signal" "$(cat "$work/$name/status")" "$((128 + $(kill -l "$signal")))"
  terminal_restored "$name" "SIG$signal"
done

# SIGXFSZ is ignored, so that a write past a file size limit fails instead.
start xfsz 80 24
if wait_for "the title screen (SIGXFSZ run)" screen_has xfsz "TAGSMITH  STUDIO"; then
  kill -XFSZ "$(cat "$work/xfsz/pid")"
  sleep 0.3
  check "still running after SIGXFSZ" "$(test -f "$work/xfsz/status" && echo ended || echo running)" "running"
  tm send-keys -t xfsz F10
  wait_for "the program to end on F10 after SIGXFSZ" test -f "$work/xfsz/status"
  check "exit status after SIGXFSZ and F10" "$(cat "$work/xfsz/status" 2>/dev/null)" "0"
fi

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
  check "printer bytes after ESC 0" "$(printer_bytes "$work/small/printer.prn")" "1b 40"
fi

# F10 in a window too small for the information page: one line says so instead of the
# page wrapped into pieces.
start smallquit 60 20
if wait_for "the size message (F10 run)" screen_has smallquit "60 x 20)"; then
  tm send-keys -t smallquit F10
  if wait_for "the program to end on F10 in a small window" test -f "$work/smallquit/status"; then
    check "exit status after F10 in a small window" "$(cat "$work/smallquit/status")" "0"
    check "printer bytes after F10 in a small window" "$(printer_bytes "$work/smallquit/printer.prn")" "1b 40"
    terminal_restored smallquit "F10 in a small window"
    if screen_has smallquit "tagsmith: the window is too small to show the last screen"; then
      echo "ok: the note stands in for the last screen"
    else
      fail "no note for the last screen in a small window"
    fi
    if screen_has smallquit "****"; then fail "the information page was written into the small window"; else echo "ok: no information page pieces"; fi
  fi
fi

# tagsmith doctor reads the size of the terminal it runs in, also with its output in a pipe.
tm new-session -d -s doctor -x 100 -y 30 "cd '$work' && '$program' doctor | cat > '$work/doctor.out'; touch '$work/doctor.done'; sleep 600"
if wait_for "tagsmith doctor to end" test -f "$work/doctor.done"; then
  grep -qF "window:     100 x 30 (large enough)" "$work/doctor.out" && echo "ok: doctor tells the window size" ||
    fail "doctor does not tell the size 100 x 30: $(grep window: "$work/doctor.out")"
fi

echo "tmux test: $failures failures"
[ "$failures" -eq 0 ]
