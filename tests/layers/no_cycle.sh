#!/usr/bin/env bash
# no_cycle.sh SOURCE_DIR GENERATOR: the graph of the program's targets has no cycle.
set -eu
source=$1; generator=$2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work/build" -G "$generator" -DTAGSMITH_BENCH=OFF --graphviz="$work/graph.dot" >/dev/null
edges=$(grep -E '^ *"node[0-9]+" -> "node[0-9]+"' "$work/graph.dot" | sed -E 's/^ *"(node[0-9]+)" -> "(node[0-9]+)".*/\1 \2/')
[ -n "$edges" ] || { echo "FAIL: no dependencies found in the graph"; exit 1; }
if ! sorted=$(tsort <<<"$edges" 2>&1); then
  echo "FAIL: the target graph has a cycle:"; echo "$sorted"; exit 1
fi
grep -q 'label = "tagsmith_core"' "$work/graph.dot" || { echo "FAIL: tagsmith_core missing from the graph"; exit 1; }
echo "ok: $(wc -l <<<"$edges") dependencies, no cycle"
