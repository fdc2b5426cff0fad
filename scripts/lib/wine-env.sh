# Shared by the test and demo scripts: a private Wine prefix, a persistent wineserver,
# and an X display (Xvfb when the caller has none). Source it; call the functions.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8

# wine_use_prefix DIR: creates the prefix once, starts its persistent wineserver.
wine_use_prefix() {
  export WINEPREFIX=$(realpath -m "$1")
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wine wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w
    # Without a window manager Wine waits ~2 s whenever it hides a managed window.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # A crash must end the process, not wait for someone to close a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # Wine draws the caption buttons with Marlett, which a new prefix lacks.
    if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
      cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Marlett (TrueType)' \
        /d marlett.ttf /f >/dev/null 2>&1
    fi
    wineserver -w
  fi
  # The server and the prefix's services (the desktop process among them) outlive every
  # program; started here with no terminal or pipe of ours, they hold none open.
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  WINE_ENV_STARTED_SERVER=1
}

# wine_use_display: keeps $DISPLAY when it works, else starts Xvfb on a free display.
wine_use_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local n=90
  while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
  Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  export DISPLAY=":${n}"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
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
