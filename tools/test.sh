#!/bin/sh
# Installs what the project needs, builds it from scratch or incrementally and runs every test:
#   1. build/: the whole suite under a virtual display, the Java VM under its JNI checks;
#   2. every source compiled on its own, syntax only, as the project's default configuration
#      builds it (tools/standalone.sh): the builds here join sources into units, which hides a
#      source that forgets an include. It runs beside the two suites at the idle priority: a
#      suite spends most of its time waiting (on the Java VM, sockets, timers), and the check,
#      about 20 CPU minutes, takes only the processors the tests leave unused;
#   3. build-asan/ (AddressSanitizer and UndefinedBehaviorSanitizer): the whole suite again;
#   4. the libFuzzer targets built there: each replays its seeds and regressions, then runs a
#      fixed number of inputs of its own from a fixed seed (PINWHEEL_FUZZ_RUNS, default 1000), so
#      that the verdict depends on the commit alone; tools/fuzz.sh alone explores at random and
#      for longer.
# tools/configure.sh says how each folder is configured.
# Exits non-zero when anything fails; the closing lines give each phase's result.
set -eu
case "${1:-}" in
    "") ;;
    --help)
        echo "usage: tools/test.sh"
        echo "Builds build/ and build-asan/, runs every test, compiles each source alone, then replays and runs each fuzzer."
        exit 0 ;;
    *)
        echo "test.sh: unknown option $1 (it takes no arguments)" >&2
        echo "usage: tools/test.sh" >&2
        exit 2 ;;
esac
cd "$(dirname "$0")/.."

tools/setup.sh
. tools/configure.sh

jobs=$(nproc)
# CPU seconds used so far by the processes this script waited for (user + system), into
# $cpu: unlike the wall time, it does not grow when other work loads the machine. "times" runs
# in this shell, not in a command substitution, whose children would be its own.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
count_cpu() {
    times >"$times_file"
    cpu=$(awk 'NR == 2 { gsub(/s/, ""); split($1, u, "m"); split($2, s, "m");
                         printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
count_cpu
started=$(date +%s)
started_cpu=$cpu
phases=""
# Notes how long the phase that just ended took (wall and CPU seconds), for the summary.
phase() {
    now=$(date +%s)
    count_cpu
    phases="$phases $1 $((now - started))s (cpu $((cpu - started_cpu))s);"
    started=$now
    started_cpu=$cpu
}
# Every test that starts the Java VM must also run clean under the VM's JNI checks. The tests'
# VMs live for a second or two: its quick compiler alone and the serial collector take a fifth
# off what their start-ups cost (the optimising compiler's and the parallel collector's threads
# would start for nothing).
export JAVA_TOOL_OPTIONS="-Xcheck:jni -XX:TieredStopAtLevel=1 -XX:+UseSerialGC"
# No session bus: without this, SDL's video start has libdbus fork dbus-launch, and a child forked
# from a sanitized process whose other threads (the VM's, Mesa's) hold the allocator's lock
# hangs before it can run it, and its parent with it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null
status=0

# Every thread's stack of each test program of <folder> that has run <seconds>, once, into
# <folder>/hung-<pid>.txt: what a hang was waiting for, before ctest's timeout kills it.
watch_for_hangs() {
    programs=$(pwd)/$1/tests/
    while sleep 20; do
        for pid in $(pgrep -f "^$programs" || true); do
            age=$(ps -o etimes= -p "$pid" 2>/dev/null | tr -d " ")
            if [ "${age:-0}" -ge "$2" ] && [ ! -e "$1/hung-$pid.txt" ]; then
                { tr "\0" " " <"/proc/$pid/cmdline"; echo
                  gdb -p "$pid" -batch -ex "thread apply all bt 24"; } >"$1/hung-$pid.txt" 2>&1 || true
            fi
        done
    done
}

# Runs ctest in a build folder under Xvfb into <folder>/ctest.log, each test given <seconds>;
# remembers a failure. A test that fails or outlives its time runs once more: a second failure
# fails the suite, and the summary names every test that needed its second run, with the first
# run's output and, for a hang, the stacks the watcher took a minute before its time was up.
run_suite() {
    folder=$1
    timeout=$2
    shift 2
    suite_status=0
    rm -f "$folder"/hung-*.txt
    watch_for_hangs "$folder" $((timeout - 60)) &
    watcher=$!
    (cd "$folder" && xvfb-run -a -s "-screen 0 1024x768x24" \
        ctest --output-on-failure --timeout "$timeout" --repeat until-pass:2 -j "$jobs" "$@") \
        >"$folder/ctest.log" 2>&1 || suite_status=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    [ $suite_status -eq 0 ] || status=$suite_status
}

configure_main
cmake --build build
phase build

mkdir -p build-standalone
standalone_started=$(date +%s)
rm -f build-standalone/standalone.status
(checked=0
 chrt --idle 0 tools/standalone.sh -j "$jobs" -c clang++ >build-standalone/standalone.log 2>&1 || checked=$?
 echo $checked >build-standalone/standalone.status) &
standalone=$!

run_suite build 300
phase tests

configure_sanitized
cmake --build build-asan
phase build-asan
run_suite build-asan 1200
phase tests-asan

# Whatever of the check the suites left is waited for here, and counted as its own phase.
wait "$standalone" || true
standalone_status=$(cat build-standalone/standalone.status 2>/dev/null || echo 1)
[ "$standalone_status" -eq 0 ] || status=$standalone_status
phase standalone-left
phases="$phases (standalone in all $(($(stat -c %Y build-standalone/standalone.status 2>/dev/null || date +%s) - standalone_started))s);"

fuzz_status=0
tools/fuzz.sh -r "${PINWHEEL_FUZZ_RUNS:-1000}" -j "$jobs" >build-asan/fuzz.log 2>&1 || fuzz_status=$?
[ $fuzz_status -eq 0 ] || status=$fuzz_status
phase fuzz

# What a reader of only the last lines needs comes last: the main suite's log, then the output
# of every test that failed in either suite, the fuzz verdicts, the times and one line per
# phase.
echo "== main suite (build/ctest.log)"
cat build/ctest.log
# A ctest result line of a run that failed (skipped and disabled tests are not failures).
failed_run='/Test +#.*\*\*\*/ && !/\*\*\*(Skipped|Not Run)/'
for folder in build build-asan; do
    # ctest prints a failed test's output under its result line, up to the next test's line; of a
# whole program's output, the lines of the tests that passed are left out.
    awk -v folder="$folder" '
        /^ *Start +[0-9]+:|^ *[0-9]+\/[0-9]+ Test +#|tests failed out of/ { shown = 0 }
        '"$failed_run"' { print "== failed in " folder ": " $0; shown = 1; n = 0; next }
        shown && /^\[ +(RUN|OK) +\] / { next }
        shown && n < 80 { print; n++ }' "$folder/ctest.log"
done
for hung in build/hung-*.txt build-asan/hung-*.txt; do
    [ -e "$hung" ] || continue
    # The program, then the threads that were in the engine's own code or the test's.
    echo "== hung: $hung"
    head -n 1 "$hung"
    awk 'function flush() { if (ours) printf "%s", frames; frames = ""; ours = 0 }
         /^Thread / { flush(); frames = $0 "\n" }
         /^#/ { frames = frames $0 "\n"; if ($0 ~ /(src|tests)\//) ours = 1 }
         END { flush() }' "$hung" | head -n 60
done
echo "== sources compiled alone (build-standalone/standalone.log)"
grep -v "^standalone: [0-9]* sources" build-standalone/standalone.log | head -n 60 || true
echo "== fuzz targets (build-asan/fuzz.log)"
grep -E "^fuzz" build-asan/fuzz.log | grep -v ": ok," || true
[ $fuzz_status -eq 0 ] || tail -n 60 build-asan/fuzz.log
echo "== times on $jobs cores, load $(cut -d" " -f1-3 /proc/loadavg):$phases"
summary() {
    line=$(grep -E "tests passed|No tests were found" "$2" | tail -n 1 || true)
    echo "== $1: ${line:-no result line (see $2)}"
}
# Tests that failed once and passed on their second run.
for folder in build build-asan; do
    failed_once=$(awk "$failed_run"' { for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) print $(i + 1) }' \
        "$folder/ctest.log" | sort -u)
    failed_twice=$(sed -n '/The following tests FAILED/,$p' "$folder/ctest.log" | awk '$2 == "-" { print $3 }' | sort -u)
    passed_second=$(printf '%s\n' "$failed_once" | grep -vxF -e "$failed_twice" -e "" || true)
    [ -z "$passed_second" ] || echo "== $folder: passed only on the second run:" $passed_second
done
summary "main suite" build/ctest.log
summary "sanitized suite" build-asan/ctest.log
grep -E "^standalone: [0-9]* sources" build-standalone/standalone.log | sed "s/^/== /" ||
    echo "== standalone: no result line (see build-standalone/standalone.log)"
grep -E "^fuzz: " build-asan/fuzz.log | sed "s/^/== /" || echo "== fuzz: no result line (see build-asan/fuzz.log)"
exit $status
