#!/usr/bin/env bash
# cups_test.sh PROGRAM LISTENER: the wizard prints through a real CUPS queue. A raw
# queue sends to an AppSocket listener of our own on 127.0.0.1; 3 labels and the order
# form printed through "|lp -d QUEUE -o raw" must arrive as the very bytes the file
# printer gets for the same keys. Then, with the queue rejecting jobs, the pop-up must
# show, and after cupsaccept and a key the job must arrive exactly once. The scheduler
# is the test's own, on a socket in its folder: other runs on the machine neither see
# its queue nor end it. Exit 77 (skipped) with the reason when it cannot start.
set -u
program=$(realpath "$1")
listener_program=$(realpath "$2")
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "making a CUPS queue needs root"
for tool in /usr/sbin/cupsd lp lpstat lpadmin cupsreject cupsaccept; do
  command -v "$tool" >/dev/null || skip "$tool is missing: install cups, cups-client and cups-bsd (scripts/install-deps --with-cups)"
done
command -v tmux >/dev/null || skip "tmux is not installed"

work=$(mktemp -d)
socket="tagsmith-cups-$$-$RANDOM"
queue="tagsmith-test-$$"
cupsd_pid=""
listener_pid=""
tm() { TERM=xterm-256color tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../support/checks.sh"
# What each wizard shows, after a failure.
show_state() {
  for session in reject spool file; do
    tm capture-pane -p -t "$session" 2>/dev/null | sed "s/^/  $session| /"
  done | grep -v "| *$" | head -60
}
scheduler_running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

# The backend runs as lp: it must reach the spool, and the scheduler's temporary files.
chmod 755 "$work"
mkdir -p "$work/cups/spool" "$work/cups/cache" "$work/cups/state" "$work/cups/log" "$work/cups/tmp"
chmod 1777 "$work/cups/tmp"
export CUPS_SERVER=$work/cups/cups.sock
cat >"$work/cups/cupsd.conf" <<EOF
Listen $CUPS_SERVER
LogLevel warn
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  Order allow,deny
  Allow localhost
</Location>
EOF
cat >"$work/cups/files.conf" <<EOF
ServerRoot $work/cups
RequestRoot $work/cups/spool
CacheDir $work/cups/cache
StateDir $work/cups/state
TempDir $work/cups/tmp
ErrorLog $work/cups/log/error_log
AccessLog $work/cups/log/access_log
PageLog $work/cups/log/page_log
EOF
# Each server is killed when this script ends, however it ends (the trap does not run
# when the script is killed); a simple command, so that the script is their parent.
die_with_me=(setpriv --pdeathsig KILL)
"${die_with_me[@]}" /usr/sbin/cupsd -f -c "$work/cups/cupsd.conf" -s "$work/cups/files.conf" >"$work/cupsd.log" 2>&1 &
cupsd_pid=$!
for _ in $(seq 300); do scheduler_running && break; kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$cupsd_pid" 2>/dev/null || skip "cupsd does not start: $(tail -3 "$work/cupsd.log")"
scheduler_running || { echo "FAIL: cupsd started, but lpstat -r never said \"scheduler is running\""; exit 1; }
echo "ok: the CUPS scheduler is running"

jobs=$work/jobs
mkdir -p "$jobs"
"${die_with_me[@]}" "$listener_program" "$jobs" &
listener_pid=$!
wait_for "the AppSocket listener" test -s "$jobs/port" || exit 1
port=$(tr -d '\n' <"$jobs/port")
if ! lpadmin -p "$queue" -E -v "socket://127.0.0.1:$port" -m raw >"$work/lpadmin.log" 2>&1; then
  echo "FAIL: lpadmin: $(cat "$work/lpadmin.log")"; exit 1
fi
echo "ok: raw queue $queue to socket://127.0.0.1:$port"

mkdir -p "$work/start"
cp "$(dirname "$program")/samples/GRSTAR.DAT" "$(dirname "$program")/samples/GRSTAR.NAM" "$work/start/"
tm start-server \; set -g default-terminal tmux-256color \; set -g escape-time 0 \; set -g exit-empty off

screen_has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
job_count() { ls "$jobs" | grep -c '^job-[0-9]*\.bin$'; }
has_jobs() { [ "$(job_count)" -ge "$1" ]; }
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# stable_size FILE: true once the file has stopped growing for half a second.
stable_size() { local a; a=$(size_of "$1"); sleep 0.5; [ "$a" -gt 0 ] && [ "$a" = "$(size_of "$1")" ]; }

# run NAME PRINTER: the wizard in its own tmux session, printing to PRINTER.
run() {
  tm new-session -d -s "$1" -x 80 -y 25 \
    "cd '$work/start' && CUPS_SERVER='$CUPS_SERVER' LC_ALL=C.UTF-8 TAGSMITH_PRINTER='$2' '$program'; echo \$? > '$work/$1.status'; sleep 600"
}
# print_labels NAME: from the title screen to "PRESS ANY KEY TO CONTINUE" after 3 labels.
print_labels() {
  wait_for "the title screen ($1)" screen_has "$1" "TAGSMITH  STUDIO" || return 1
  tm send-keys -t "$1" x
  wait_for "the drive prompt ($1)" screen_has "$1" "CHANGE DRIVE TO" || return 1
  tm send-keys -t "$1" Enter
  tm send-keys -t "$1" Enter
  wait_for "the graphic chooser ($1)" screen_has "$1" "HIGHLIGHT GRAPHIC AND PRESS ENTER" || return 1
  tm send-keys -t "$1" Enter
  wait_for "the label editor ($1)" screen_has "$1" "PRESS END OR F5 WHEN DONE" || return 1
  tm send-keys -t "$1" -l "CUPS TEST"
  tm send-keys -t "$1" End
  wait_for "the number entry ($1)" screen_has "$1" "How many labels" || return 1
  tm send-keys -t "$1" -l 3
  tm send-keys -t "$1" Enter
  tm send-keys -t "$1" Enter
}
# order_form NAME: from "PRESS ANY KEY TO CONTINUE" to the order form's fifth menu item.
order_form() {
  tm send-keys -t "$1" x
  wait_for "the final menu ($1)" screen_has "$1" "PRINT ORDER FORM" || return 1
  tm send-keys -t "$1" Down Down Down Down Enter
}
quit() {
  tm send-keys -t "$1" F10
  wait_for "the program to end ($1)" test -f "$work/$1.status" && check "exit status ($1)" "$(cat "$work/$1.status")" 0
}

# The same keys to the file printer, for the bytes the queue must deliver.
expected=$work/expected.prn
run file "$expected"
print_labels file && wait_for "the labels (file printer)" screen_has file "PRESS ANY KEY TO CONTINUE"
labels_size=$(size_of "$expected")
order_form file && wait_for "the order form (file printer)" eval '[ "$(size_of "$expected")" -gt "$labels_size" ] && stable_size "$expected"'
quit file
head -c "$labels_size" "$expected" >"$work/expected-labels.prn"

# Through the queue: one job per print run, the order form and the quit path's reset.
spooler="|lp -d $queue -o raw"
run spool "$spooler"
print_labels spool && wait_for "the labels (CUPS)" screen_has spool "PRESS ANY KEY TO CONTINUE"
wait_for "the label job at the listener" has_jobs 1
order_form spool && wait_for "the order form job at the listener" has_jobs 2
quit spool
wait_for "the reset job at the listener" has_jobs 3
cat "$jobs/job-1.bin" "$jobs/job-2.bin" "$jobs/job-3.bin" >"$work/arrived.prn" 2>/dev/null
if cmp -s "$work/arrived.prn" "$expected"; then
  echo "ok: the queue delivered the file printer's $(size_of "$expected") bytes, in 3 jobs"
else
  fail "the queue delivered $(size_of "$work/arrived.prn") bytes that differ from the file printer's $(size_of "$expected")"
fi
cmp -s "$jobs/job-1.bin" "$work/expected-labels.prn" && echo "ok: the first job is the 3 labels" ||
  fail "the first job is not the label run"
check "the last job is the printer reset" "$(hex "$jobs/job-3.bin")" "1b 40"

# A queue that rejects jobs: lp fails at the end of the run, the pop-up shows; once the
# queue accepts again, a key gives the whole job to a fresh lp, and it arrives once.
cupsreject "$queue"
run reject "$spooler"
# What the wizard writes to its terminal, for its bells.
tm pipe-pane -O -t reject "cat >>'$work/reject.out'"
bells() { tr -cd '\a' <"$work/reject.out" 2>/dev/null | wc -c; }
if print_labels reject &&
   wait_for "the pop-up while the queue rejects jobs" screen_has reject "DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY"; then
  echo "ok: the pop-up shows while the queue rejects jobs"
  check "no job arrives while the queue rejects" "$(job_count)" 3
  cupsaccept "$queue"
  # Keys typed before the pop-up's three bells have ended are flushed, by design.
  wait_for "the pop-up's three bells" eval '[ "$(bells)" -ge 3 ]'
  sleep 0.5
  tm send-keys -t reject x
  if wait_for "the label job after cupsaccept and a key (a spooler that fails at its end must get the job again)" has_jobs 4; then
    cmp -s "$jobs/job-4.bin" "$work/expected-labels.prn" && echo "ok: the job arrived after the key, all of it" ||
      fail "the job that arrived after the key is not the 3 labels ($(size_of "$jobs/job-4.bin") bytes)"
    wait_for "PRESS ANY KEY TO CONTINUE after the resend" screen_has reject "PRESS ANY KEY TO CONTINUE"
    sleep 2
    check "the job arrived exactly once" "$(job_count)" 4
  fi
  quit reject
fi
cupsaccept "$queue" 2>/dev/null

echo "cups test: $failures failures"
[ "$failures" -eq 0 ]
