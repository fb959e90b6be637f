#!/bin/sh
# Installs what the project needs, builds it from scratch or incrementally in build/, and runs
# every test under a virtual display. Exits non-zero when anything fails.
set -eu
cd "$(dirname "$0")/.."

tools/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

# Every test that starts the Java VM must also run clean under the VM's JNI checks.
export JAVA_TOOL_OPTIONS=-Xcheck:jni
log=build/ctest.log
status=0
cd build
xvfb-run -a -s "-screen 0 1024x768x24" \
    ctest --output-on-failure --timeout 600 -j "$(nproc)" >"../$log" 2>&1 || status=$?
cd ..
cat "$log"
# The runner's closing line, last, for whoever reads only the end.
grep -E "tests passed|No tests were found" "$log" | tail -n 1 || true
exit $status
