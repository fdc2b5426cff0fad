# Shared by the test and demo scripts: a private Wine prefix, a persistent wineserver,
# and an X display (Xvfb when the caller has none). Source it; call the functions.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8

# wine_prefix_step COMMAND...: one step of making a prefix; a failing one says which it
# was and what it printed.
wine_prefix_step() {
  "$@" </dev/null >"$WINEPREFIX.setup.log" 2>&1 && return 0
  local status=$?
  echo "Setting up the Wine prefix $WINEPREFIX failed at: $* (status $status)" >&2
  cat "$WINEPREFIX.setup.log" >&2
  return $status
}

# wine_use_prefix DIR: creates the prefix once, starts its persistent wineserver. A prefix
# counts as made only when every step of making it succeeded; else it is made anew.
wine_use_prefix() {
  export WINEPREFIX=$(realpath -m "$1")
  if [ ! -f "$WINEPREFIX/.complete" ]; then
    echo "Creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wine_prefix_step wine wineboot --init || return 1
    wine_prefix_step wineserver -w || return 1
    # Without a window manager Wine waits ~2 s whenever it hides a managed window.
    wine_prefix_step wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || return 1
    # A crash must end the process, not wait for someone to close a dialog.
    wine_prefix_step wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f || return 1
    # Wine draws the caption buttons with Marlett, which a new prefix lacks.
    if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
      cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
      wine_prefix_step wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
        /v 'Marlett (TrueType)' /d marlett.ttf /f || return 1
    fi
    wine_prefix_step wineserver -w || return 1
    rm -f "$WINEPREFIX.setup.log"
    touch "$WINEPREFIX/.complete"
  fi
  # The server and the prefix's services (the desktop process among them) outlive every
  # program; started here with no terminal or pipe of ours, they hold none open.
  wineserver -p </dev/null >/dev/null 2>&1 || { echo "Cannot start the Wine server of $WINEPREFIX" >&2; return 1; }
  wine cmd /c exit </dev/null >/dev/null 2>&1 || { echo "Cannot start the services of $WINEPREFIX" >&2; return 1; }
  WINE_ENV_STARTED_SERVER=1
}

# wine_use_display: keeps $DISPLAY when it works, else starts Xvfb on a free display.
# Xvfb itself picks the display and names it once it accepts clients: two scripts starting
# at once never end up on one display.
wine_use_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local dir number
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  read -r number <"$dir/display"
  rm -rf "$dir"
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":${number}"
}

# wine_env_cleanup: ends what the two functions above started.
wine_env_cleanup() {
  if [ -n "${WINE_ENV_STARTED_SERVER:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    unset WINE_ENV_STARTED_SERVER
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    unset WINE_ENV_XVFB_PID
  fi
}
