#!/usr/bin/env bash
# planted_test.sh BIN PLANTED: each program of BIN, started from a shared folder that holds
# a planted library under the names of the libraries it loads, runs without loading it, as
# root and as nobody. A run with the planted library preloaded shows that it would be seen.
set -euo pipefail
bin=$1 planted=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy that nobody may run too; the programs find their libraries beside themselves.
mkdir "$work/app"
cp "$bin"/moxtrel "$bin"/procx "$bin"/xbhpages "$bin"/ostrel-termsim "$work/app/"
# The build tree's picture tool too, where there is one.
if [ -x "$bin/moxtrel-shot" ]; then cp "$bin/moxtrel-shot" "$work/app/"; fi
for lib in "$bin"/lib*.so; do [ -e "$lib" ] && cp "$lib" "$work/app/"; done
# An unpacked package keeps its libraries in ../lib, where its run path looks.
if [ -d "$bin/../lib" ]; then cp -r "$bin/../lib" "$work/lib"; fi
chmod -R a+rX "$work"
shared=$work/shared
mkdir "$shared"
chmod 1777 "$shared"
names=(libplatform.so libdorvc.so libvel58c.so libostrelsim.so libvextrum.so
    libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 libstdc++.so.6 libgcc_s.so.1 libm.so.6)
for name in "${names[@]}"; do cp "$planted" "$shared/$name"; done
chmod a+r "$shared"/*
printf 'PROC ABC\r\nEND\r\n' >"$shared/proc_abc.src"
printf 'MEM 0200\n' >"$shared/rig.opx"
chmod a+rw "$shared"/*.src "$shared"/*.opx

# run USER MARK PROGRAM ARGS...: in the shared folder, with nothing but the mark's name
# (and, for a sanitized build, leave to preload the planted library in the control run).
run() {
    local user=$1 mark=$2
    shift 2
    local as=()
    [ "$user" = root ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    (cd "$shared" && env -i HOME="$shared" QT_QPA_PLATFORM=offscreen MOXTREL_SIM_TIME=0 PLANTED_MARK="$mark" \
        ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 \
        "${as[@]}" timeout 60 "$@" </dev/null >/dev/null 2>"$work/err") ||
        { cat "$work/err"; fail "$* as $user failed"; }
}

for user in root nobody; do
    mark=$shared/mark-$user
    run "$user" "$mark" env LD_PRELOAD="$shared/libdorvc.so" "$work/app/xbhpages" --help
    [ -e "$mark" ] || fail "the planted library does not leave its mark"
    rm -f "$mark"
    run "$user" "$mark" "$work/app/moxtrel" --help
    run "$user" "$mark" "$work/app/moxtrel" --script rig.opx
    run "$user" "$mark" "$work/app/procx" proc_abc.src
    run "$user" "$mark" "$work/app/xbhpages" --help
    run "$user" "$mark" "$work/app/ostrel-termsim" --help
    if [ -x "$work/app/moxtrel-shot" ]; then run "$user" "$mark" "$work/app/moxtrel-shot" --help; fi
    [ ! -e "$mark" ] || fail "a planted library in the current folder was loaded as $user"
    rm -f "$shared/PROC_abc"
done
echo "planted library: OK"
