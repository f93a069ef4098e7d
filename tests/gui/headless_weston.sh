# shellcheck shell=bash
# A headless weston on a private runtime folder and socket, for the Wayland tests; sourced.
#   start_weston [WESTON_OPTION...]
# sets weston_runtime, weston_socket and weston_log, and stops weston on exit. Exits 77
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

start_weston() {
    command -v weston >/dev/null || skip "weston is not installed"
    weston_runtime=$(mktemp -d /tmp/corvane-wayland.XXXXXX)
    chmod 700 "$weston_runtime"
    weston_socket=corvane-weston-$$
    weston_log=$weston_runtime/weston.log
    # Pixman renders, so that the compositor holds real pictures of the windows.
    XDG_RUNTIME_DIR=$weston_runtime weston --backend=headless-backend.so --use-pixman \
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
