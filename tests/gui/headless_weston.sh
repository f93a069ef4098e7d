# shellcheck shell=bash
# A headless weston on a private runtime folder and socket, for the Wayland tests; sourced.
#   start_weston [WESTON_OPTION...]
# sets weston_runtime, weston_socket and weston_log, and stops weston on exit; with
# --debug, weston_scene prints weston's scene graph: its output and each window's view,
# where the compositor draws it. Exits 77
# (skipped) with the reason where weston cannot start.
# Where CI runs, what a test needs is installed: a skip there is a failure.
skip() {
    echo "SKIPPED: $*"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}

weston_pid=
weston_runtime=
stop_weston() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null
        wait "$weston_pid" 2>/dev/null
    fi
    [ -n "$weston_runtime" ] && rm -rf "$weston_runtime"
}
trap stop_weston EXIT

# Where weston is not installed, the one unpacked_weston.sh unpacked into
# CORVANE_UNPACKED_WESTON, with its libraries, the modules and clients it loads by name
# mapped to their files there (WESTON_MODULE_MAP, "name=path;name=path"), and its pictures
# (WESTON_DATA_DIR): its XWayland window manager frames no window without them. Its
# weston-debug beside it (weston_debug) reads what a weston started with --debug shows.
weston_command() {
    weston=(weston)
    weston_debug="weston-debug"
    command -v weston >/dev/null && return 0
    local root=${CORVANE_UNPACKED_WESTON:-}/root
    [ -x "$root/usr/bin/weston" ] || return 1
    weston_debug=$root/usr/bin/weston-debug
    local lib file map=
    lib=$(dirname "$root"/usr/lib/*/weston)
    for file in "$lib"/libweston-*/*.so "$lib"/weston/*.so "$root"/usr/libexec/weston-*; do
        map+="${map:+;}${file##*/}=$file"
    done
    weston=(env LD_LIBRARY_PATH="$lib:$lib/weston${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
        WESTON_MODULE_MAP="$map" WESTON_DATA_DIR="$root/usr/share/weston" "$root/usr/bin/weston")
}

start_weston() {
    weston_command || skip "weston is neither installed nor unpacked (wayland.weston)"
    weston_runtime=$(mktemp -d /tmp/corvane-wayland.XXXXXX)
    chmod 700 "$weston_runtime"
    weston_socket=corvane-weston-$$
    weston_log=$weston_runtime/weston.log
    # Pixman renders, so that the compositor holds real pictures of the windows.
    XDG_RUNTIME_DIR=$weston_runtime "${weston[@]}" --backend=headless-backend.so --use-pixman \
        --socket="$weston_socket" --width=1024 --height=768 --idle-time=0 --no-config "$@" \
        >"$weston_log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 300); do
        [ -S "$weston_runtime/$weston_socket" ] && break
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -S "$weston_runtime/$weston_socket" ]; then
        skip "weston did not start: $(tail -n 3 "$weston_log" | tr '\n' ' ')"
    fi
}

weston_scene() {
    XDG_RUNTIME_DIR=$weston_runtime WAYLAND_DISPLAY=$weston_socket timeout 20 "$weston_debug" \
        scene-graph 2>/dev/null
}
