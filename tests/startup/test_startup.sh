#!/usr/bin/env bash
# Starts the real program as a person would and answers its start-up boxes
# from outside the process: under Xvfb with a window manager, through xdotool
# and wmctrl. Usage: test_startup.sh /path/to/lorvan
set -u
exe=$1

if [ -z "${LORVAN_STARTUP_UNDER_XVFB:-}" ]; then
    exec env LORVAN_STARTUP_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

unset QT_QPA_PLATFORM
# Under the sanitizers, the X11 and D-Bus client libraries keep allocations for
# the life of the process; leaks of our own code are caught by the widget tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export XDG_RUNTIME_DIR=$(mktemp -d)
work=$(mktemp -d)
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; rm -rf "$work" "$XDG_RUNTIME_DIR"' EXIT
sleep 1

failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# Waits for a visible window whose title matches the pattern; prints its id.
wait_window() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    sleep 0.5  # let the window manager finish mapping it
    echo "$id"
}
# Waits (at most 30 s) for a visible window of process PID whose title matches
# the extended regular expression; prints its id. (xdotool's own --pid filter
# is not applied together with --name, so the titles are matched here.)
wait_process_window() {
    local pid=$1 pattern=$2 i w
    for i in $(seq 300); do
        for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            if xdotool getwindowname "$w" 2>/dev/null | grep -Eq "$pattern"; then
                sleep 0.5
                echo "$w"
                return
            fi
        done
        sleep 0.1
    done
}
# Waits (at most 30 s) for a child process to end; its exit status goes to $status.
wait_status() {
    local pid=$1 i
    for i in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fi
    wait "$pid"
    status=$?
}
# Presses the default button of a box as a person would, with the keyboard.
press_enter() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    xdotool key Return
}
# Closes every other window of the process (e.g. an information dialog), then
# the main window itself.
close_main_window() {
    local pid=$1 main=$2 w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" = "$main" ] || wmctrl -i -c "$w"
    done
    sleep 0.5
    wmctrl -i -c "$main"
}

# 1. A data directory that is a regular file: a critical box, status 1, nothing created.
touch "$work/not-a-directory"
LORVAN_DATA_DIR="$work/not-a-directory/data" "$exe" &
pid=$!
box=$(wait_window '^Lorvan Startup Error$')
check "data directory error box is shown" test -n "$box"
[ -n "$box" ] && press_enter "$box"
wait_status $pid
check "data directory error ends with status 1" test "$status" = 1
check "nothing created beside the file" test "$(ls -A "$work")" = "not-a-directory"

# 2. First instance runs; a second one on the same data directory is refused.
data="$work/data"
LORVAN_DATA_DIR="$data" "$exe" &
first=$!
main=$(wait_window '^Lorvan - v260824\.0003$')
check "main window shown" test -n "$main"
check "lock file held" test -e "$data/.lorvan-instance.lock"

LORVAN_DATA_DIR="$data" "$exe" &
second=$!
box=$(wait_window '^Lorvan Is Already Running$')
check "already-running box is shown" test -n "$box"
[ -n "$box" ] && press_enter "$box"
wait_status $second
check "second instance ends with status 1" test "$status" = 1
check "first instance goes on" kill -0 "$first"
check "lock file still there" test -e "$data/.lorvan-instance.lock"

# 3. Another data directory runs beside the first.
LORVAN_DATA_DIR="$work/other" "$exe" &
other=$!
other_main=$(wait_process_window "$other" '^Lorvan - v')
check "instance on another data directory starts" test -n "$other_main"
# Without a password yet, the About text opens over the new window; it must be
# up before the windows are closed.
other_about=$(wait_process_window "$other" '^Lorvan - About and Terms$')
check "About text shown on a first start" test -n "$other_about"
[ -n "$other_main" ] && close_main_window "$other" "$other_main"
wait_status $other
check "that instance ends with status 0" test "$status" = 0

# 4. Closing the main window ends with status 0 and deletes the lock file.
[ -n "$main" ] && close_main_window "$first" "$main"
wait_status $first
check "closing the window ends with status 0" test "$status" = 0
check "lock file deleted" test ! -e "$data/.lorvan-instance.lock"

[ "$failures" -eq 0 ]
