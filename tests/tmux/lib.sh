# Shared by the tmux tests: a private tmux server and checks on its panes. The caller
# sets `program` (the real binary) and `here` (this folder) and sources this file.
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
printer_bytes() { od -An -tx1 "$1" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# start NAME COLUMNS ROWS: a session running the program under pane.sh. A file
# $work/NAME/setup, written before, is sourced by the pane's shell first.
start() {
  mkdir -p "$work/$1/start"
  tm new-session -d -s "$1" -x "$2" -y "$3" "bash '$here/pane.sh' '$program' '$work/$1'"
}

# terminal_restored NAME WHAT: the tty settings, the normal screen and the cursor as before.
terminal_restored() {
  check "stty -g after $2" "$(cat "$work/$1/stty.after")" "$(cat "$work/$1/stty.before")"
  check "alternate screen left after $2" "$(pane_flag "$1" alternate_on)" "0"
  check "cursor visible after $2" "$(pane_flag "$1" cursor_flag)" "1"
  check "keypad mode off after $2" "$(pane_flag "$1" keypad_cursor_flag)" "0"
}

tm start-server \; set -g default-terminal tmux-256color \; set -g escape-time 0 \; set -g exit-empty off
