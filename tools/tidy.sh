#!/bin/sh
# The naming check of .clang-tidy over every source of src/, with the build's compile commands
# (configure the build first). Prints each finding once, relative to the checkout, then their
# count. Slow, so it is not one of the tests.
#
#   tools/tidy.sh [BUILD-FOLDER] [clang-tidy options...]
#
# BUILD-FOLDER defaults to build/; CLANG_TIDY names the program (clang-tidy), JOBS the number
# run at once (4). Exits 1 when there is a finding.
set -eu
usage="usage: tools/tidy.sh [BUILD-FOLDER] [clang-tidy options...]"
case "${1:-}" in
    --help)
        echo "$usage"
        echo "Runs the naming check of .clang-tidy over every source of src/; the options go to clang-tidy."
        exit 0 ;;
    -*)
        echo "tidy.sh: unknown option $1 (clang-tidy's options follow the build folder)" >&2
        echo "$usage" >&2
        exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
database=$build/compile_commands.json
if [ ! -f "$database" ]; then
    echo "tidy.sh: no $database; configure the build first" >&2
    exit 2
fi
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-4}

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"\(.*\)"$/\1/' | grep "^$root/src/" | sort -u |
    xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet "$@" 2>/dev/null |
    grep -E '^/[^ ]*:[0-9]+:[0-9]+: (warning|error):' | sed "s|^$root/||" | sort -u > "$findings" || true
cat "$findings"
count=$(wc -l < "$findings")
echo "tidy.sh: $count findings"
[ "$count" -eq 0 ]
