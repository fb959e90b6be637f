#!/bin/sh
# Compiles every C++ source of the checkout on its own, syntax only, as the project's default
# configuration builds it: one source a unit, no precompiled headers. The test command's builds
# join sources into units and precompile the standard headers, so a source that forgets an
# include still builds there when a neighbour in its unit, or the precompiled header, brings the
# declaration in; here it fails, as it would for anyone who configures the project as it comes.
#
#   tools/standalone.sh [-j jobs] [-c compiler]
#
# The commands are those of build-standalone/ (configured here with the project's defaults when
# it is not there; nothing in it is built), with the compiler swapped for -c when given (the
# test command checks with clang++, which parses a fifth faster than g++: both read the same
# standard library). Sources the build writes itself are left out. Exits 1 naming each source
# that does not compile alone.
set -eu
cd "$(dirname "$0")/.."

usage="usage: tools/standalone.sh [-j jobs] [-c compiler]"
refuse() {
    echo "standalone.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
jobs=$(nproc)
compiler=""
while [ $# -gt 0 ]; do
    case $1 in
        --help)
            echo "$usage"
            echo "Compiles every source on its own (syntax only) as the default configuration builds it."
            exit 0 ;;
        -j | -c)
            [ $# -ge 2 ] || refuse "the option $1 needs a value"
            if [ "$1" = -j ]; then jobs=$2; else compiler=$2; fi
            shift 2 ;;
        *) refuse "unknown argument $1" ;;
    esac
done

. tools/configure.sh
[ -f build-standalone/compile_commands.json ] || configure_standalone >/dev/null
root=$(pwd)
commands=$root/build-standalone/standalone-commands.txt
# One command a line, from the JSON: each entry's "command" comes before its "file"; the JSON's
# escapes undone (the command keeps its own shell quoting), the object file dropped, and
# -fsyntax-only (with the compiler swapped) in front, so that the source stays the last word.
awk -v root="$root" '
    /^ *"command": "/ { sub(/^ *"command": "/, ""); sub(/",?$/, ""); command = $0 }
    /^ *"file": "/ {
        file = $0; sub(/^ *"file": "/, "", file); sub(/",?$/, "", file)
        if (file ~ ("^" root "/(src|tests|tools|demo)/")) print command
    }' build-standalone/compile_commands.json |
    sed 's/\\\(.\)/\1/g; s/ -o [^ ]*//' |
    awk -v compiler="$compiler" '{ if (compiler != "") $1 = compiler; $1 = $1 " -fsyntax-only"; print }' >"$commands"
count=$(wc -l <"$commands")
[ "$count" -gt 0 ] || { echo "standalone.sh: no sources in build-standalone/compile_commands.json" >&2; exit 2; }

# Each command in the build folder (its include paths are absolute); a failure's messages are
# printed whole, then the line that names the source.
failures=$(cd build-standalone && xargs -d '\n' -n 1 -P "$jobs" sh -c '
    if ! out=$(eval "$1" 2>&1); then
        printf "%s\n" "$out"
        echo "standalone: does not compile alone: ${1##* }"
    fi' sh <"$commands" 2>&1 || true)
[ -z "$failures" ] || printf "%s\n" "$failures"
failed=$(printf "%s\n" "$failures" | grep -c "^standalone: does not compile alone: " || true)
echo "standalone: $count sources, $failed do not compile alone"
[ "$failed" -eq 0 ]
