#!/usr/bin/env bash
# Runs in the tmux pane: records the tty settings before and after the program (and
# while it is suspended), its process id and its exit status. Job control is on so that
# a suspend really stops the program. $1 = the program, $2 = the folder for the records;
# $2/setup, when there, may set `printer` or limits. Core dumps are off.
set -m
program=$1
records=$2
printer="$records/printer.prn"
ulimit -c 0
# A program killed by SIGINT must not take this shell with it.
trap : INT
cd "$records/start" || exit 1
stty -g > "$records/stty.before"
if [ -f "$records/setup" ]; then . "$records/setup"; fi
LC_ALL=C.UTF-8 TAGSMITH_PRINTER="$printer" sh -c 'echo $$ > "$1/pid"; exec "$2"' sh "$records" "$program"
status=$?
# 128 + SIGTSTP: stopped. Resume it once the test asks for it.
while [ "$status" -eq 148 ]; do
  stty -g > "$records/stty.stopped"
  while [ ! -f "$records/resume" ]; do sleep 0.1; done
  rm -f "$records/resume"
  fg > /dev/null
  status=$?
done
echo "$status" > "$records/status.tmp"
stty -g > "$records/stty.after"
mv "$records/status.tmp" "$records/status"
exec sleep 600
