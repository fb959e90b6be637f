#!/bin/sh
# Runs every libFuzzer target (or those named), each for a while from a random start, or, with -r,
# for a fixed number of runs from a fixed start:
#   tools/fuzz.sh [-t seconds-per-target | -r runs-per-target] [-j parallel-targets] [target...]
# The fuzzers are built in build-asan/, the sanitized clang build of tools/test.sh (configured
# here as it does when it is not there yet). Each target first runs every input of its seed
# corpus (written by the fixture writers, plus tests/fuzz/seeds/<target>/ and its regressions),
# then makes inputs of its own:
#   -t: for so many seconds (180) from a random seed, keeping what it finds in
#       build-asan/fuzz/corpus/<target>/ for the next run: the open exploration, to run before a
#       change to a reader of outside input is called done;
#   -r: for so many runs from the seed -s (1), from the seed corpus alone: the same commit always
#       gives the same verdict (tools/test.sh's check).
# A crash, hang or out-of-memory leaves its input in build-asan/fuzz/findings/<target>/ and makes
# the script exit non-zero; such an input belongs under tests/fuzz/regressions/<target>/ once
# fixed. A 50-byte input never gets 256 MB.
set -eu
cd "$(dirname "$0")/.."

usage="usage: tools/fuzz.sh [-t seconds | -r runs [-s seed]] [-j jobs] [target...]"
refuse() {
    echo "fuzz.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
seconds=180
runs=""
seed=1
jobs=1
while [ $# -gt 0 ]; do
    case $1 in
        --help)
            echo "$usage"
            echo "Runs every libFuzzer target (or those named), so many at once (1): each for seconds (180)"
            echo "from a random seed, or with -r for so many runs from the seed -s (1) and its seed corpus alone."
            exit 0 ;;
        -t | -r | -s | -j)
            [ $# -ge 2 ] || refuse "the option $1 needs a value"
            case $2 in
                '' | *[!0-9]*) refuse "the option $1 takes a number, not $2" ;;
            esac
            case $1 in
                -t) seconds=$2 ;;
                -r) runs=$2 ;;
                -s) seed=$2 ;;
                -j) jobs=$2 ;;
            esac
            shift 2 ;;
        -t?*) seconds=${1#-t}; shift ;;
        -r?*) runs=${1#-r}; shift ;;
        -s?*) seed=${1#-s}; shift ;;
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
# The fixed runs' processes get the same addresses each time (no address-space randomisation)
# where the system lets a process ask for that.
fixed_addresses=""
if [ -n "$runs" ]; then
    if setarch -R true 2>/dev/null; then
        fixed_addresses="setarch -R"
    else
        echo "fuzz: this system randomises every process's addresses: the fixed runs may differ a little"
    fi
fi

# One target: its seed corpus, then libFuzzer; prints its verdict line.
run_target() {
    target=$1
    findings=$fuzz/findings/$target
    if [ -n "$runs" ]; then
        # A corpus of the seeds alone, made anew, so that nothing of an earlier run counts.
        corpus=$fuzz/fixed/$target
        rm -rf "$corpus"
    else
        corpus=$fuzz/corpus/$target
    fi
    mkdir -p "$corpus" "$findings" "$fuzz/run/$target"
    for folder in "$fuzz/seeds/$target" "$root/tests/fuzz/seeds/$target" "$root/tests/fuzz/regressions/$target"; do
        [ -d "$folder" ] && cp -f "$folder"/* "$corpus"/ 2>/dev/null || true
    done
    if [ -n "$runs" ]; then
        # libFuzzer counts the seed corpus's runs among its runs. The same commit makes the same
        # inputs only where nothing of the process's addresses reaches what libFuzzer sees: the
        # values a target compares its input with (which it mutates towards) take in addresses
        # and the run's paths, and the paths a hash table takes depend on where it lies.
        inputs=$(find "$corpus" -type f | wc -l)
        budget="-seed=$seed -runs=$((inputs + runs)) -use_cmp=0 -use_memmem=0 -reload=0"
        prefix=$fixed_addresses
    else
        budget="-max_total_time=$seconds"
        prefix=""
    fi
    log=$fuzz/run/$target.log
    status=0
    # The sanitizer's allocator keeps what each input freed, in pools by size, and gives none of it
    # back: over a long run every pool grows to the most any input held at once in it, and the
    # process's memory with them, past the limit, though no input holds more than its own. It gives
    # freed pages back twice a second.
    # shellcheck disable=SC2086 # the budget is several options
    (cd "$fuzz/run/$target" &&
        ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=32:allocator_release_to_os_interval_ms=500 \
        $prefix "$build/tests/fuzz/fuzz_$target" $budget -timeout=10 \
            -rss_limit_mb=256 -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix="$findings/" "$corpus") >"$log" 2>&1 || status=$?
    done_runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | grep -o "[0-9]*$" || echo 0)
    if [ $status -eq 0 ]; then
        echo "fuzz $target: ok, $done_runs runs"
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
