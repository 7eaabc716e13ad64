#!/usr/bin/env bash
# package_test.sh build CPACK BUILD_DIR OUT | unpacked OUT PLANTED_LIBRARY | installed OUT
set -euo pipefail
mode=$1
fail() { echo "FAILED: $*" >&2; exit 1; }
deb_in() { compgen -G "$1/moxtrel_*_amd64.deb" | head -n1; }
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/moxtrel

# A settings file in the per-user folder of HOME that picks terminal 5 of the built-in
# world, and a script whose reply shows which terminal answered.
prepare_home() {
    mkdir -p "$1/.config/Moxtrel"
    printf '[CommPort]\r\nOptMode=1\r\nTermNumb=5\r\n' >"$1/.config/Moxtrel/Moxtrel.INI"
    printf 'MEM 0200\n' >"$1/rig.opx"
}
terminal5='MEM 0200 5465726D696E616C2035206D656D6F72    Terminal 5 memor'

# dpkg takes one operation at a time on the whole machine (an upgrade, another run's
# test): its lock is waited for a while instead of failing the test.
dpkg_waiting() {
    local out
    for _ in $(seq 90); do
        if out=$(dpkg "$@" 2>&1); then
            printf '%s\n' "$out"
            return 0
        fi
        grep -q 'locked by another process' <<<"$out" || break
        sleep 2
    done
    printf '%s\n' "$out" >&2
    return 1
}

case $mode in
build)
    cpack=$2 build=$3 out=$4
    rm -rf "$out"
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; fail "cpack"; }
    deb=$(deb_in "$out")
    [ -n "$deb" ] || fail "no moxtrel_<version>_amd64.deb in $out"
    control=$(dpkg-deb -f "$deb")
    echo "$control"
    grep -q '^Depends: .*libqt6widgets6' <<<"$control" || fail "dependencies not computed"
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in usr/bin/moxtrel usr/bin/procx usr/bin/xbhpages usr/bin/ostrel-termsim \
        "$libdir/libdorvc.so" "$libdir/libvel58c.so" "$libdir/libostrelsim.so" "$libdir/libvextrum.so" \
        usr/share/applications/org.moxtrel.Moxtrel.desktop usr/share/metainfo/org.moxtrel.Moxtrel.metainfo.xml \
        usr/share/icons/hicolor/scalable/apps/org.moxtrel.Moxtrel.svg \
        usr/share/icons/hicolor/48x48/apps/org.moxtrel.Moxtrel.png \
        usr/share/man/man1/moxtrel.1.gz usr/share/man/man1/procx.1.gz usr/share/man/man1/xbhpages.1.gz \
        usr/share/man/man1/ostrel-termsim.1.gz usr/share/moxtrel/worlds/line.txt usr/share/moxtrel/rigs/smoke.lua \
        usr/share/doc/moxtrel/copyright; do
        grep -qx "./$f" <<<"$contents" || fail "$f is not in the package"
    done
    # lintian as root only warns that it is root.
    report=$(lintian --fail-on none "$deb" 2>&1)
    echo "$report"
    ! grep -q '^E: ' <<<"$report" || fail "lintian reports errors"
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg-deb -x "$deb" "$root"
    desktop-file-validate "$root/usr/share/applications/org.moxtrel.Moxtrel.desktop" || fail "desktop entry"
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.moxtrel.Moxtrel.metainfo.xml" || fail "AppStream metadata"
    for page in moxtrel procx xbhpages ostrel-termsim; do
        text=$(zcat "$root/usr/share/man/man1/$page.1.gz")
        grep -q '^\.SH SYNOPSIS' <<<"$text" && grep -q "^\\.B $page\\|^\\\\fB$page" <<<"$text" ||
            fail "manual page of $page has no synopsis"
    done
    ;;
unpacked)
    out=$2 planted=$3
    deb=$(deb_in "$out")
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg-deb -x "$deb" "$root"
    bin=$root/usr/bin
    # No environment at all: the programs find their libraries and plugin by themselves.
    env -i "$bin/moxtrel" --help | grep -q '^Usage: moxtrel' || fail "moxtrel --help"
    env -i "$bin/xbhpages" --help | grep -q '^Usage: xbhpages' || fail "xbhpages --help"
    env -i "$bin/ostrel-termsim" --help | grep -q '^Usage: ostrel-termsim' || fail "ostrel-termsim --help"
    mkdir "$root/src"
    printf 'PROC ABC\r\nEND\r\n' >"$root/src/proc_abc.src"
    (cd "$root/src" && env -i "$bin/procx" proc_abc.src) || fail "procx"
    [ -s "$root/src/PROC_abc" ] || fail "procx wrote no PROC_abc"

    home=$root/home
    prepare_home "$home"
    # The settings of the per-user folder, and none beside the program, even for root,
    # who may write there.
    reply=$(env -i HOME="$home" "$bin/moxtrel" --script "$home/rig.opx" 2>/dev/null)
    [ "$reply" = "$terminal5" ] || fail "not terminal 5 of the settings file: $reply"
    [ ! -e "$bin/Moxtrel.INI" ] || fail "settings file beside the installed program"
    # The shipped worlds load (a refused one would leave the built-in world in its place).
    for world in "$root"/usr/share/moxtrel/worlds/*.txt; do
        env -i HOME="$home" MOXTREL_SIM_TIME=0 MOXTREL_SIM_WORLD="$world" "$bin/moxtrel" --script "$home/rig.opx" >/dev/null 2>"$root/err" || true
        ! grep -q 'not used' "$root/err" || { cat "$root/err"; fail "shipped world $(basename "$world") refused"; }
    done

    # The link libraries and the control plugin come from the unpacked copy, not from a
    # copy installed on the machine.
    # The main window up and idle, the channel opened with the saved settings.
    status=0
    env -i HOME="$home" QT_QPA_PLATFORM=offscreen LD_DEBUG=files timeout 60 \
        "$bin/moxtrel" /DEFCOM --quit-when-idle >"$root/started" 2>&1 || status=$?
    loaded=$(grep 'calling init:' "$root/started" || true)
    for lib in libplatform.so libdorvc.so libvel58c.so libostrelsim.so libvextrum.so; do
        grep -q "calling init: $root/.*/$lib\$" <<<"$loaded" || { echo "$loaded"; fail "$lib not loaded from $root"; }
    done
    [ "$status" -eq 0 ] || { tail -n 20 "$root/started"; fail "no main window (status $status)"; }
    # Started from a shared folder with planted libraries, the unpacked programs load none.
    bash "$(dirname "$0")/planted_test.sh" "$bin" "$planted" || fail "planted library"
    ;;
installed)
    out=$2
    deb=$(deb_in "$out")
    [ "$(id -u)" -eq 0 ] || { echo "not root: the package is not installed"; exit 77; }
    # The package is installed for the whole machine: a run from another build folder
    # would see this one's copy as the machine's own, or remove it under this one.
    exec 9>/run/lock/moxtrel-package-installed.lock
    flock -w 180 9 || fail "another run's package test kept the machine's package for 3 minutes"
    if dpkg-query -W -f='${Status}' moxtrel 2>/dev/null | grep -q 'install ok installed'; then
        echo "moxtrel is installed on this machine already: left as it is"
        exit 77
    fi
    home=$(mktemp -d)
    trap 'dpkg_waiting -r moxtrel >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
    dpkg_waiting -i "$deb" || fail "dpkg -i"
    prepare_home "$home"
    reply=$(env -i HOME="$home" PATH=/usr/bin:/bin moxtrel --script "$home/rig.opx" 2>"$home/err") ||
        { cat "$home/err"; fail "moxtrel --script"; }
    [ "$reply" = "$terminal5" ] || fail "not terminal 5 of the settings file: $reply"
    [ ! -e /usr/bin/Moxtrel.INI ] || fail "settings file in /usr/bin"
    # Asked of man itself, which scripts/setup installs: where man is missing the check fails
    # instead of passing untried.
    command -v man >/dev/null || fail "no man program to look the manual page up with (scripts/setup installs man-db)"
    page=$(man -w moxtrel 2>/dev/null) || fail "no manual page for moxtrel"
    [ "$page" = /usr/share/man/man1/moxtrel.1.gz ] || fail "man finds moxtrel's page at $page, not the package's"
    dpkg_waiting -r moxtrel || fail "dpkg -r"
    [ ! -e /usr/bin/moxtrel ] && [ ! -e "/$libdir" ] || fail "files left after removal"
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "package.$mode: OK"
