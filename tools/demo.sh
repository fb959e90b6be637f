#!/bin/sh
# Installs what the project needs, builds what the demo needs (the program, the engine's and the
# demo's Java classes, the console font, the level and the sounds, the stand-in mesh, and the Java
# API reference build/docs/JavaAPI.md; not the tests) and the tools the guide runs from
# build/tools/ (MakeCollisionMap, MakeFontMap, write_standin_mesh) and its example of a mesh of one's
# own (build/docs/MyMesh), lays the demo game out in
# run/ and starts Pinwheel there with its console lines mirrored on the terminal. Without a
# display it runs under a virtual one, saves a picture of the last frame as run/LastFrame.png and
# the mixed sound as run/DemoSound.wav. Exits with the game's exit code.
#
# tools/demo.sh --record [FILE.avi] also records the run into an AVI file (run/Demo.avi unless a
# file is named; a name without spaces), one frame a simulation step in Microsoft Video 1, and has
# ffprobe (Debian package ffmpeg), when it is installed, say what it reads in it.
# tools/demo.sh --net runs a dedicated server (in run/server/, its console in run/server/console.log)
# and a client (in run/) as two runs of Pinwheel on this machine: the carousel the client shows
# comes from the server.
set -eu
cd "$(dirname "$0")/.."

usage="usage: tools/demo.sh [--record [FILE.avi] | --net]"
refuse() {
    echo "demo.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
recording=""
net=0
case "${1:-}" in
    --help)
        echo "$usage"
        echo "Builds the demo game, lays it out in run/ and starts it (on a virtual display when there is none);"
        echo "--record also records the run into an AVI file, --net runs it as a client of a dedicated server."
        exit 0 ;;
    --record)
        [ $# -le 2 ] || refuse "too many arguments"
        recording="${2:-$(pwd)/run/Demo.avi}"
        case "$recording" in
            /*) ;;
            *) recording="$(pwd)/$recording" ;;
        esac ;;
    --net)
        [ $# -eq 1 ] || refuse "too many arguments"
        net=1 ;;
    "") ;;
    -*) refuse "unknown option $1" ;;
    *) refuse "unexpected argument $1" ;;
esac
# Passed on as they are now when the script starts itself again under the virtual display.
if [ "$net" = 1 ]; then
    set -- --net
else
    set -- ${recording:+--record "$recording"}
fi
game_words="${recording:+-avi $recording}"

# Starts the dedicated server in run/server/ and waits (at most a minute) until it says it is ready.
start_server() {
    rm -f server/server.ready
    (cd server && exec env PINWHEEL_CONSOLE_STDOUT=1 ./Pinwheel -server >console.log 2>&1) &
    server=$!
    waited=0
    while kill -0 "$server" 2>/dev/null && [ ! -e server/server.ready ] && [ $waited -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if [ ! -e server/server.ready ]; then
        echo "demo: the server did not start (see $(pwd)/server/console.log)" >&2
        exit 1
    fi
    echo "demo: the server runs in $(pwd)/server"
}

# Waits for the server to end after its client (it ends when the client leaves).
end_server() {
    waited=0
    while kill -0 "$server" 2>/dev/null && [ $waited -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}

if [ "${PINWHEEL_DEMO_VIRTUAL:-}" != 1 ]; then
    tools/setup.sh
    . tools/configure.sh
    configure_main
    cmake --build build --target Pinwheel discreader pw_java pw_java_api pw_demo_java pw_demo_font pw_demo_level \
        pw_demo_sounds pw_demo_sprites pw_demo_movie pw_demo_standin MakeCollisionMap MakeFontMap write_standin_mesh \
        MyMesh setup launcher

    # The run folder: the program with its disc reader, the engine's and the demo's classes,
    # the start-up file, the data (settings, strings, the texture and the mesh shown for missing
    # ones, the menu's character list and pictures, the movie; the level with its meshes, lightmaps
    # and textures) and the console font.
    rm -rf run
    mkdir -p run/Java
    cp build/src/app/Pinwheel build/src/app/discreader run/
    cp build/Java/*.class build/demo/Java/*.class run/Java/
    cp demo/game.ini build/demo/debug.fnt run/
    cp -R demo/data run/
    cp -R build/demo/data/. run/data/
    if [ "$net" = 1 ]; then
        # The server's own game folder: a second run of the program keeps its files apart.
        mkdir -p run/server
        cp -R run/Pinwheel run/discreader run/Java run/game.ini run/debug.fnt run/data run/server/
    fi

    if [ -z "${DISPLAY:-}" ]; then
        exec env PINWHEEL_DEMO_VIRTUAL=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
    fi
    cd run
    if [ "$net" = 1 ]; then
        start_server
        status=0
        PINWHEEL_CONSOLE_STDOUT=1 ./Pinwheel -client || status=$?
        end_server
        exit "$status"
    fi
    exec env PINWHEEL_CONSOLE_STDOUT=1 ./Pinwheel $game_words
fi

# On the virtual display: the game, started with "-shot", asks for the picture at its last frame
# by creating shot.request and keeps that frame on screen until shot.done appears. There is no
# sound card either: the sound library's wave-file output writes the mix to DemoSound.wav.
cd run
rm -f DemoSound.wav
if [ -n "$recording" ]; then
    rm -f "$recording"
fi
printf '[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=%s/DemoSound.wav\n' "$(pwd)" >alsoft.conf
role=""
if [ "$net" = 1 ]; then
    start_server
    role="-client"
fi
ALSOFT_CONF="$(pwd)/alsoft.conf" PINWHEEL_CONSOLE_STDOUT=1 ./Pinwheel -shot $role $game_words &
game=$!
while kill -0 "$game" 2>/dev/null && [ ! -e shot.request ]; do
    sleep 0.1
done
if [ -e shot.request ]; then
    xwd -root -silent >LastFrame.xwd
    touch shot.done
fi
status=0
wait "$game" || status=$?
if [ "$net" = 1 ]; then
    end_server
    echo "demo: the server's console is in $(pwd)/server/console.log"
fi
if [ -s LastFrame.xwd ] && xwdtopnm <LastFrame.xwd 2>/dev/null | pnmtopng >LastFrame.png; then
    rm -f LastFrame.xwd
    echo "demo: the last frame is in $(pwd)/LastFrame.png"
else
    echo "demo: no picture of the last frame was taken" >&2
fi
if [ -s DemoSound.wav ]; then
    echo "demo: the mixed sound is in $(pwd)/DemoSound.wav"
else
    echo "demo: no sound was mixed" >&2
fi
if [ -n "$recording" ]; then
    if [ -s "$recording" ]; then
        echo "demo: the run is recorded in $recording"
        if command -v ffprobe >/dev/null 2>&1; then
            echo "demo: ffprobe reads in it:"
            ffprobe -v error -count_frames -select_streams v:0 \
                -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames \
                -of default=noprint_wrappers=1 "$recording" | sed 's/^/demo:   /' || true
        fi
    else
        echo "demo: no recording was made" >&2
    fi
fi
echo "demo: Pinwheel ended with exit code $status"
exit "$status"
