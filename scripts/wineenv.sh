# Sourced by scripts/test and scripts/run: a private Wine prefix and a display.
#   wine_env_start PREFIX   creates PREFIX afresh, starts Xvfb if no DISPLAY is
#                           set and one persistent wineserver; exports the env
#   wine_env_stop           stops what wine_env_start started
# Never touches ~/.wine.

_wine_env_xvfb_pid=""

wine_env_start() {
    local prefix=$1
    export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=d;mshtml=d"
    # Wine's own files (fontconfig cache, menus) stay beside the prefix, not in the real home.
    export HOME=$prefix-home
    mkdir -p "$HOME"

    # An Xvfb that a killed run of this prefix left behind.
    local xvfb_pidfile=$prefix.xvfb-pid old
    if [ -f "$xvfb_pidfile" ]; then
        old=$(cat "$xvfb_pidfile" 2>/dev/null || true)
        if [ -n "$old" ] && [ "$(cat "/proc/$old/comm" 2>/dev/null)" = Xvfb ]; then
            kill "$old" 2>/dev/null || true
        fi
        rm -f "$xvfb_pidfile"
    fi

    if [ -n "${DISPLAY:-}" ]; then
        # A display that is set but dead would make every window test fail
        # with some unclear message: say it once, here.
        if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
            echo "wine_env: the display DISPLAY=$DISPLAY does not answer; the window tests" \
                 "cannot run on it.  Start it again, or unset DISPLAY to use a private Xvfb." >&2
            return 1
        fi
    else
        local fdfile
        fdfile=$(mktemp)
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
        _wine_env_xvfb_pid=$!
        echo "$_wine_env_xvfb_pid" >"$xvfb_pidfile"
        local i
        for i in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
        local display
        display=$(head -n1 "$fdfile")
        rm -f "$fdfile"
        if [ -z "$display" ]; then
            echo "wine_env: Xvfb did not start" >&2
            return 1
        fi
        export DISPLAY=":$display"
    fi

    # A wineserver that a killed run of this prefix left behind.
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$prefix"
    if ! wineboot -i >/dev/null 2>&1 || [ ! -d "$prefix/drive_c" ]; then
        echo "wine_env: wineboot could not create the prefix $prefix" >&2
        return 1
    fi
    wineserver -w || true
    # The shell folders of a fresh prefix link to the Linux home; make them real
    # folders so that shortcuts written in tests stay inside the prefix.
    local user_dir d
    for user_dir in "$prefix"/drive_c/users/*; do
        for d in Desktop Documents Downloads Music Pictures Videos Templates; do
            if [ -L "$user_dir/$d" ]; then rm -f "$user_dir/$d"; mkdir -p "$user_dir/$d"; fi
        done
    done
    # A virtual desktop: windows open without a window manager's delay.
    if ! wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 ||
       ! wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1; then
        echo "wine_env: could not turn on the virtual desktop" >&2
        return 1
    fi
    # The server may have ended already (it does a few seconds after its last
    # program): nothing to stop is fine.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    # One wineserver for the whole run: each program then starts in milliseconds.
    wineserver -p
    # Start Wine's services now, with their output detached: started by the
    # first test, they would inherit its output pipe and CTest would wait on it.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    # Likewise the desktop process, kept alive by one hidden window.
    local keep=${VELTO_KEEPDESKTOP:-}
    if [ -n "$keep" ] && [ -f "$keep" ]; then
        setsid wine "$keep" </dev/null >/dev/null 2>&1 &
    fi
}

wine_env_stop() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    if [ -n "$_wine_env_xvfb_pid" ]; then
        kill "$_wine_env_xvfb_pid" 2>/dev/null || true
        wait "$_wine_env_xvfb_pid" 2>/dev/null || true
        rm -f "$WINEPREFIX.xvfb-pid"
        _wine_env_xvfb_pid=""
    fi
}

# The Windows form (drive Z:) of a Linux path.
wine_path() {
    printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"
}
