#!/bin/sh
# Runs every libFuzzer target (or those named) for a while each:
#   tools/fuzz.sh [-t seconds-per-target] [-j parallel-targets] [target...]
# The fuzzers are built in build-asan/, the sanitized clang build of tools/test.sh (configured
# here as it does when it is not there yet). Each target starts from its seed corpus (written by
# the fixture writers, plus tests/fuzz/seeds/<target>/ and its regressions) and keeps what it
# finds in build-asan/fuzz/corpus/<target>/. A crash, hang or out-of-memory leaves its input in
# build-asan/fuzz/findings/<target>/ and makes the script exit non-zero; such an input belongs
# under tests/fuzz/regressions/<target>/ once fixed. A 50-byte input never gets 256 MB.
set -eu
cd "$(dirname "$0")/.."

usage="usage: tools/fuzz.sh [-t seconds] [-j jobs] [target...]"
refuse() {
    echo "fuzz.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
seconds=180
jobs=1
while [ $# -gt 0 ]; do
    case $1 in
        --help)
            echo "$usage"
            echo "Runs every libFuzzer target (or those named) for seconds each (180), so many at once (1)."
            exit 0 ;;
        -t | -j)
            [ $# -ge 2 ] || refuse "the option $1 needs a value"
            if [ "$1" = -t ]; then seconds=$2; else jobs=$2; fi
            shift 2 ;;
        -t?*) seconds=${1#-t}; shift ;;
        -j?*) jobs=${1#-j}; shift ;;
        --) shift; break ;;
        -*) refuse "unknown option $1" ;;
        *) break ;;
    esac
done
for target in "$@"; do
    case $target in
        -*) refuse "unknown option $target" ;;
    esac
done

. tools/configure.sh
[ -f build-asan/build.ninja ] || configure_sanitized

targets=${*:-$(cat build-asan/fuzz-targets.txt)}
# shellcheck disable=SC2046 # one word per target
cmake --build build-asan --target fuzz_seeds $(printf "fuzz_%s " $targets)
root=$(pwd)
build=$root/build-asan
fuzz=$build/fuzz
"$build/tests/fuzz/fuzz_seeds" "$fuzz/seeds"
mkdir -p "$fuzz/run"

# One target: its corpus, then libFuzzer for the given time; prints its verdict line.
run_target() {
    target=$1
    corpus=$fuzz/corpus/$target
    findings=$fuzz/findings/$target
    mkdir -p "$corpus" "$findings" "$fuzz/run/$target"
    for folder in "$fuzz/seeds/$target" "$root/tests/fuzz/seeds/$target" "$root/tests/fuzz/regressions/$target"; do
        [ -d "$folder" ] && cp -f "$folder"/* "$corpus"/ 2>/dev/null || true
    done
    log=$fuzz/run/$target.log
    status=0
    (cd "$fuzz/run/$target" &&
        ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=32 \
        "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=256 -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix="$findings/" "$corpus") >"$log" 2>&1 || status=$?
    runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | grep -o "[0-9]*$" || echo 0)
    if [ $status -eq 0 ]; then
        echo "fuzz $target: ok, $runs runs"
    else
        echo "fuzz $target: FAILED (see $log and $findings/)"
        tail -n 40 "$log"
    fi
    return $status
}

failed=0
running=0
pids=""
for target in $targets; do
    run_target "$target" >"$fuzz/run/$target.verdict" 2>&1 &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        for pid in $pids; do wait "$pid" || failed=$((failed + 1)); done
        pids=""
        running=0
    fi
done
for pid in $pids; do wait "$pid" || failed=$((failed + 1)); done
for target in $targets; do cat "$fuzz/run/$target.verdict"; done
count=$(echo $targets | wc -w)
echo "fuzz: $((count - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
