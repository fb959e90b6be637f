#!/bin/sh
# Installs every Debian package the build, the tests and the demo need (FFmpeg's libraries, which
# movies are decoded and recordings compressed with; the ffmpeg program, which the tests make
# movies with, and ffprobe, the outside reader they check recordings with; gdb, which the test
# command takes a hung test's stacks with; libenet-dev, libirrlicht-dev and libbullet-dev, the
# peers the net, drawing and physics benchmarks measure the engine beside).
# Run as root (or with sudo at hand); safe to run again: it installs only what is missing.
set -eu
case "${1:-}" in
    "") ;;
    --help)
        echo "usage: tools/setup.sh"
        echo "Installs the Debian packages the build, the tests and the demo need (only those missing)."
        exit 0 ;;
    *)
        echo "setup.sh: unknown option $1 (it takes no arguments)" >&2
        echo "usage: tools/setup.sh" >&2
        exit 2 ;;
esac

PACKAGES="
    cmake ninja-build g++ pkg-config lld
    clang libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    openjdk-17-jdk-headless
    libsdl2-dev libx11-dev libxcomposite-dev libxext-dev libxrandr-dev libopenal-dev
    libcdio-dev libcdio-paranoia-dev
    libgl-dev libgl1-mesa-dri libglx-mesa0
    libpng-dev libjpeg-dev zlib1g-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    xvfb xauth x11-apps netpbm
    ffmpeg gdb
    libenet-dev libirrlicht-dev libbullet-dev
"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "setup: missing packages:$missing (run as root)" >&2; exit 1; }
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
