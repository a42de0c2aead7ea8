#!/usr/bin/env bash
# make_run_test.sh SOURCE_DIR: what `make run` builds in a fresh build folder, without
# building it (a dry run): the program and the sample libraries, and no test or benchmark.
set -u
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/checks.sh"
unset MAKEFLAGS MFLAGS MAKELEVEL

build=$work/build
cmake -S "$source" -B "$build" -G Ninja -DTAGSMITH_BENCH=ON >/dev/null || { echo "FAIL: configure"; exit 1; }
# The build command of the recipe, as make would run it.
command=$(make -s -n -C "$source" BUILD="$build" run | grep -E '^cmake --build ')
[ -n "$command" ] || { echo "FAIL: make run has no cmake --build line"; exit 1; }
targets=$(sed -E 's/.*--target (.*) -- .*/\1/' <<<"$command")
check "make run's targets" "$targets" "tagsmith tagsmith_samples"
grep -q -- '-- --quiet' <<<"$command" && echo "ok: the build is quiet" || fail "make run's build is not quiet: $command"

# shellcheck disable=SC2086
edges=$(ninja -C "$build" -n $targets)
grep -q 'Linking CXX executable tagsmith$' <<<"$edges" || fail "make run does not link the program"
grep -q 'samples/GRSTAR.DAT' <<<"$edges" || fail "make run does not make the sample libraries"
others=$(grep -E 'tests?_|bench|/tests/|testsupport|gtest' <<<"$edges")
[ -z "$others" ] && echo "ok: no test or benchmark is built" || fail "make run builds: $(head -5 <<<"$others")"
all=$(ninja -C "$build" -n | grep -c '^\[')
mine=$(grep -c '^\[' <<<"$edges")
[ "$mine" -lt "$all" ] && echo "ok: $mine of the $all build steps" || fail "make run builds all $all steps"

[ "$failures" -eq 0 ] || exit 1
