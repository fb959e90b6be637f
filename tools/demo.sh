#!/bin/sh
# Installs what the project needs, builds it and runs the demo game.
set -eu
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

echo "demo: the engine's libraries are built; the game program and its demo are not there yet."
