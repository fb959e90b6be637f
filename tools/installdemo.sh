#!/bin/sh
# Builds an installer package of the demo game, installs it with the installer into a temporary
# root (a home of its own: configuration with the registry store, data with the applications
# folder, desktop, temporary files and locks), starts it through the launcher, and uninstalls it
# again in the installer's two stages. Needs no human: the installer's dialogs are answered by
# script. Without a display it runs under a virtual one. Exits with 0 when every step did what
# it should and nothing is left behind.
set -eu
case "${1:-}" in
    "") ;;
    --help)
        echo "usage: tools/installdemo.sh"
        echo "Builds the demo's installer package, installs, starts and uninstalls it in a temporary root."
        exit 0 ;;
    *)
        echo "installdemo.sh: unknown option $1 (it takes no arguments)" >&2
        echo "usage: tools/installdemo.sh" >&2
        exit 2 ;;
esac
cd "$(dirname "$0")/.."

say() {
    echo "installdemo: $*"
}

if [ "${PINWHEEL_INSTALLDEMO_VIRTUAL:-}" != 1 ]; then
    tools/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build
    if [ -z "${DISPLAY:-}" ]; then
        say "no display: running on a virtual one"
        exec env PINWHEEL_INSTALLDEMO_VIRTUAL=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0"
    fi
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/pinwheel-installdemo-XXXXXX")
package="$root/package"
home="$root/home"
say "temporary root $root"

# The package: the run folder that tools/demo.sh lays out, the game program under the name the
# launcher starts with its disc reader beside it, the launcher, the installer with its script
# and the pictures of its window.
mkdir -p "$package/Java" "$package/skin" "$home"
cp build/src/app/Pinwheel "$package/Pinwheel.bum"
cp build/src/app/discreader build/src/launcher/launcher build/src/setup/setup "$package/"
cp build/Java/*.class build/demo/Java/*.class "$package/Java/"
cp demo/game.ini build/demo/debug.fnt "$package/"
cp -R demo/data "$package/"
# What the build writes for the demo: the level with its meshes, lightmaps and textures, the
# sounds, the menu's pictures, the movie and the stand-in mesh.
cp -R build/demo/data/. "$package/data/"
ppmmake rgb:18/28/48 360 150 | ppmtobmp >"$package/skin/back.bmp" 2>/dev/null
ppmmake rgb:30/50/80 80 20 | ppmtobmp >"$package/skin/buttons.bmp" 2>/dev/null

cat >"$package/setup.inf" <<'EOF'
; The demo's installer script: an unattended install (AutoInstall, AutoExit) into the
; destination shown, with a program group, a desktop shortcut and the product key.
[Strings]
Product = "Pinwheel demo"

[InstallerSetup]
WindowTitle = "%Product% setup"
PleaseWait = "Please wait..."
ProgramPath = PinwheelDemo
ProductKey = SOFTWARE\Pinwheel\Demo
Vendor = Pinwheel
AutoInstall =
AutoExit =
GetDirOn =
CommandLine = launcher
MsgAnswer = Yes,No,OK,Cancel,Retry
Messages = "Copying %Product%...","%Product% is installed.","The install failed.","Too little disk space.",,"The install was cancelled.","Starting..."
UnInstallMsgs = "Remove %Product%?",,,"%Product% is removed.","Removing %Product%..."
GetFolderMsgs = "Destination","Destination","Cannot create %s","%s exists. Install there?",Cancel
Sizes = 64
ProgramGroup = Pinwheel
Shortcut1 = "%Product%",launcher,,"Starts the demo"
Shortcut2 = "%Product%",launcher,,"Starts the demo",,,,,%DESKTOP%
BitmapBack = skin\back.bmp
BitmapButtons = skin\buttons.bmp
TextColor = 230,230,230,16
Button1 = 10,110,80,24,"Leave the installer","Exit",-1,-1,-1,-1,,,-1,-1,-1,-1
Button2 = 100,110,80,24,"Install %Product%","Install",-1,-1,-1,-1,,,-1,-1,-1,-1
Button3 = 190,110,80,24,"Start %Product%","Start",-1,-1,-1,-1,,,-1,-1,-1,-1
TextLine1 = 0,20,360,20,"%Product%"
TextLine2 = 0,60,360,20

[Install1]
CopyFiles = Program
CopyTree = Trees
AddReg = Registry

[UnInstall1]
DelFiles = Program, Runtime
DelTree = Trees
DelReg = Registry

[DestinationDirs]
Program = %65600%
Runtime = %65600%

[Program]
Pinwheel.bum
discreader
launcher
setup
setup.inf
game.ini
debug.fnt

; What the game writes beside itself while it runs.
[Runtime]
crash.log
memleaks.dmp
bechmark.log
PerformanceInfo.log
TexError.log
gl_ext.txt

[Trees]
%65600%\Java,Java
%65600%\data,data

[Registry]
HKLM,SOFTWARE\Pinwheel\Demo,DestinationPath,0,%65600%
HKLM,SOFTWARE\Pinwheel\Demo,UninstallSection,0,UnInstall1
EOF
say "package made in $package ($(find "$package" -type f | wc -l) files)"

# The installer and everything it starts see only the temporary root's folders.
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_DESKTOP_DIR="$home/Desktop" TMPDIR="$root/tmp" PINWHEEL_LOCK_DIR="$root/locks"
# The sound server's client library makes its runtime folder under TMPDIR when there is no
# runtime folder: it gets one of its own, and TMPDIR holds only what the installer leaves.
export XDG_RUNTIME_DIR="$root/runtime"
# Dialogs are answered by script (or take their defaults), never waited for in a window.
export PINWHEEL_HEADLESS=1
mkdir -p "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
destination="$XDG_DATA_HOME/PinwheelDemo"
store="$XDG_CONFIG_HOME/pinwheel/registry/HKLM.reg"
failed=0
fail() {
    say "FAILED: $*"
    failed=1
}

# Install: the folder dialog takes the destination shown, the result message is acknowledged.
say "installing with $package/setup"
status=0
PINWHEEL_SETUP_ANSWERS="OK|OK" "$package/setup" -path "$package" || status=$?
say "setup ended with exit code $status"
[ "$status" -eq 0 ] || fail "the install did not succeed"
[ -x "$destination/Pinwheel.bum" ] || fail "no game program in $destination"
say "installed into $destination: $(find "$destination" -type f | wc -l) files"
say "shortcuts: $(cd "$home" && find data/applications Desktop -name '*.desktop' 2>/dev/null | tr '\n' ' ')"
grep -q 'key "SOFTWARE\\\\Pinwheel\\\\Demo"' "$store" || fail "no product key in $store"
say "product key: $(grep -A2 'Pinwheel\\\\Demo"' "$store" | tail -n 2 | tr '\n' ' ')"

# Start through the launcher, which ends at once; the game ends itself after its last frame.
say "starting $destination/launcher"
"$destination/launcher"
# Compared as files, not by reading each link: a readlink per process takes a minute a pass on a
# busy machine, long enough to miss the whole run.
game_running() {
    for exe in /proc/[0-9]*/exe; do
        [ "$exe" -ef "$destination/Pinwheel.bum" ] && return 0
    done
    return 1
}
waited=0
while ! game_running && [ "$waited" -lt 40 ]; do
    sleep 0.25
    waited=$((waited + 1))
done
game_running || fail "the game did not start"
started=$(date +%s)
waited=0
while game_running && [ "$waited" -lt 1200 ]; do
    sleep 0.25
    waited=$((waited + 1))
done
if game_running; then
    fail "the game still runs after five minutes"
else
    say "the game has ended by itself after $(($(date +%s) - started)) s"
fi
if [ -s "$destination/crash.log" ]; then
    say "the game's crash.log:"
    sed 's/^/    /' "$destination/crash.log" | head -n 20
fi
ls "$destination" | grep -v -x -e Pinwheel.bum -e discreader -e launcher -e setup -e setup.inf -e game.ini \
    -e debug.fnt -e Java -e data -e crash.log -e memleaks.dmp -e bechmark.log -e PerformanceInfo.log \
    -e TexError.log -e gl_ext.txt |
    while read -r extra; do say "the game also left $extra"; done

# Installed again over the played install and stopped at its result (the folder exists: Yes; the
# result's answer is none of its buttons): the run is undone, and the earlier install, what the
# game wrote beside itself, the records and the menu entries are as they were, byte for byte.
state() {
    (cd "$home" && find data config Desktop -printf '%M %p -> %l\n' | sort &&
        find data config Desktop -type f -print0 | sort -z | xargs -0 sha256sum)
}
state >"$root/before.txt"
say "installing again over it, stopped at the result"
status=0
PINWHEEL_SETUP_ANSWERS="$destination|Yes|Okay" "$package/setup" -path "$package" 2>"$root/again.log" || status=$?
say "setup ended with exit code $status: $(tail -n 1 "$root/again.log")"
[ "$status" -eq 4 ] || fail "the stopped install did not end with 4"
if ! state | cmp -s "$root/before.txt" -; then
    fail "the stopped install changed what was installed:"
    state | diff "$root/before.txt" - | head -n 20 | sed 's/^/    /'
fi

# Uninstall: the installed installer asks (Yes), copies itself into a private folder and hands
# over, with the answers left; that copy removes the installation, shows the result (OK) and
# removes itself. The first stage ends with the second, with its exit code.
say "uninstalling with $destination/setup -uninstall"
status=0
PINWHEEL_SETUP_ANSWERS="Yes|OK" "$destination/setup" -uninstall || status=$?
say "the uninstall ended with exit code $status"
[ "$status" -eq 0 ] || fail "the uninstall did not succeed"

[ ! -e "$destination" ] || fail "$destination is still there: $(ls -A "$destination" | tr '\n' ' ')"
left=$(cd "$home" && find data Desktop -mindepth 1 2>/dev/null | grep -v -x 'data/applications' || true)
[ -z "$left" ] || fail "left behind: $left"
[ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left: $(ls -A "$TMPDIR")"
if grep -q '^key.*Pinwheel' "$store"; then
    fail "store entries left in $store"
fi
say "store after the uninstall: $(grep -c '^key' "$store") keys ($(grep '^key' "$store" | tr '\n' ' '))"

if [ "$failed" -eq 0 ]; then
    say "installed, started, uninstalled: nothing left behind (root kept for a look: $root)"
else
    say "something went wrong (root kept for a look: $root)"
fi
exit "$failed"
