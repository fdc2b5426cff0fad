#!/usr/bin/env bash
# test_installer.sh SETUP.exe VERSION STAGE_DIR DEMO_WINDOW.exe REG_VALUE.exe PREFIX
# Installs and uninstalls Paperlift silently in the Wine prefix PREFIX and checks the files,
# the shortcuts and the registry entries, and that both the installer and the uninstaller
# end a running instance first. The settings key and the Run entry of the prefix's real
# HKEY_CURRENT_USER are saved first and put back at the end.
set -uo pipefail
setup=$1 version=$2 stage=$3 demo_window=$4 reg_value_exe=$5
WINEPREFIX=$(realpath "$6")
export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8
# Shortcuts must not turn into desktop menu entries of the Linux user running the test.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

settings_key='HKCU\Software\Quenmoor'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Paperlift'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_value='Paperlift by Ardvel Quenmoor'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
program_pid=

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Output of a Windows command, without handing it a pipe that the prefix's services could
# inherit and hold open.
win() {
  wine "$@" </dev/null >"$work/out" 2>/dev/null
  local status=$?
  tr -d '\r' <"$work/out"
  return $status
}
# reg_value KEY NAME: the data of one value (a number in decimal), read by the tests' own
# reader; status 3 when the key or the value is absent, other non-zero statuses when it
# could not be read (the reason on stderr).
reg_value() {
  wine "$reg_value_exe" "$1" "$2" </dev/null >"$work/value" 2>"$work/value-error"
  local status=$?
  tr -d '\r' <"$work/value"
  cat "$work/value-error" >&2
  return $status
}
# reg_exists KEY [NAME]: status 0 when there, 1 when absent; a failed read counts as a failure.
reg_exists() {
  wine "$reg_value_exe" "$@" </dev/null >/dev/null 2>"$work/value-error"
  case $? in
    0) return 0 ;;
    3) return 1 ;;
    *) fail "cannot read $*: $(cat "$work/value-error")"; return 1 ;;
  esac
}
unix_path() { win winepath -u "$1"; }
# run_step WHAT PROGRAM ARGS...: a step of the test; when it fails, its status and what it
# wrote on stderr say why.
run_step() {
  local what=$1
  shift
  wine "$@" </dev/null >/dev/null 2>"$work/step-error" ||
    fail "$what exited with status $?: $(tr -d '\r' <"$work/step-error")"
}

local_appdata=$(win cmd /c echo %LOCALAPPDATA%)
appdata=$(win cmd /c echo %APPDATA%)
install_dir_win="$local_appdata\\Programs\\Paperlift"
install_dir=$(unix_path "$install_dir_win")
start_menu_link=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Paperlift.lnk")
send_to_link=$(unix_path "$appdata\\Microsoft\\Windows\\SendTo\\Paperlift.lnk")
case "$install_dir|$start_menu_link|$send_to_link" in
  /*"|/"*"|/"*) ;;
  *) echo "cannot find the prefix's folders: $install_dir, $start_menu_link, $send_to_link" >&2; exit 1 ;;
esac

# What this test changes in the prefix's real HKEY_CURRENT_USER goes back afterwards.
had_settings=0
win reg export "$settings_key" "$(win winepath -w "$work/settings.reg")" /y >/dev/null && had_settings=1
saved_run_entry=$(reg_value "$run_key" "$run_value")
case $? in 0 | 3) ;; *) echo "cannot read the Run entry" >&2; exit 1 ;; esac
# Whatever an earlier, interrupted run left behind goes first.
remove_installation() {
  rm -rf "$install_dir" "$start_menu_link" "$send_to_link"
  win reg delete "$uninstall_key" /f >/dev/null
}
restore() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  remove_installation
  win reg delete "$settings_key" /f >/dev/null
  [ $had_settings = 1 ] && win reg import "$(win winepath -w "$work/settings.reg")" >/dev/null
  win reg delete "$run_key" /v "$run_value" /f >/dev/null
  [ -n "$saved_run_entry" ] && win reg add "$run_key" /v "$run_value" /d "$saved_run_entry" /f >/dev/null
  rm -rf "$work"
}
trap restore EXIT
remove_installation

# The settings of an earlier use of the program, and its start-with-Windows entry.
win reg delete "$settings_key" /f >/dev/null
win reg add "$settings_key" /v GoogleUser /d installer-test@example.com /f >/dev/null &&
  win reg add "$run_key" /v "$run_value" /d "\"C:\\old\\Paperlift.exe\" -autorun" /f >/dev/null ||
  { echo "cannot write the settings of an earlier use" >&2; exit 1; }

install() {
  run_step "the installer" "$setup" /S
}

# The uninstaller runs from a copy of itself (Un.exe in a ~nsu*.tmp folder) and returns at
# once; its last step removes the registration, and the copy ends after it.
uninstall() {
  run_step "the uninstaller" "$install_dir/Uninstall.exe" /S "$@"
  for _ in $(seq 1 300); do
    if ! reg_exists "$uninstall_key" && ! pgrep -f '\\~nsu[^\\]*\.tmp\\Un\.exe' >/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  fail "the uninstaller did not finish"
}

# Starts the installed program and waits for its main window.
start_program() {
  wine "$install_dir/Paperlift.exe" </dev/null >/dev/null 2>&1 &
  program_pid=$!
  for _ in $(seq 1 200); do
    win "$demo_window" rect >/dev/null && return 0
    sleep 0.1
  done
  fail "the installed program did not show its window"
}

expect_program_ended() {
  for _ in $(seq 1 100); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid" 2>/dev/null
      program_pid=
      return 0
    fi
    sleep 0.1
  done
  fail "$1 left the running program running"
}

# expect_link LINK TARGET: a shell link that names TARGET (its path is stored in the link's
# location block as ANSI text).
expect_link() {
  if [ ! -f "$1" ]; then
    fail "no shortcut $1"
  elif ! grep -qaF "$2" "$1"; then
    fail "the shortcut $1 does not lead to $2"
  fi
}

expect_value() {
  local actual status
  actual=$(reg_value "$1" "$2")
  status=$?
  if [ $status -eq 3 ]; then
    fail "$1 $2 is absent, expected '$3'"
  elif [ $status -ne 0 ]; then
    fail "$1 $2 could not be read (status $status)"
  elif [ "$actual" != "$3" ]; then
    fail "$1 $2 is '$actual', expected '$3'"
  fi
}

expect_installed() {
  for file in Paperlift.exe paperlift-send.exe; do
    cmp -s "$stage/$file" "$install_dir/$file" || fail "$file is not installed in $install_dir"
  done
  [ -f "$install_dir/Uninstall.exe" ] || fail "no uninstaller in $install_dir"
  expect_link "$start_menu_link" "$install_dir_win\\Paperlift.exe"
  expect_link "$send_to_link" "$install_dir_win\\paperlift-send.exe"
  expect_value "$uninstall_key" DisplayName "Paperlift"
  expect_value "$uninstall_key" DisplayVersion "$version"
  expect_value "$uninstall_key" InstallLocation "$install_dir_win"
  expect_value "$uninstall_key" UninstallString "\"$install_dir_win\\Uninstall.exe\""
  expect_value "$uninstall_key" QuietUninstallString "\"$install_dir_win\\Uninstall.exe\" /S"
  expect_value "$uninstall_key" NoModify 1
  expect_value "$uninstall_key" NoRepair 1
  # Send To works before the program's first start: the companion starts what is recorded.
  expect_value "$settings_key" Executable "$install_dir_win\\Paperlift.exe"
}

expect_uninstalled() {
  [ ! -e "$install_dir" ] || fail "$install_dir is still there: $(ls -A "$install_dir")"
  [ ! -e "$start_menu_link" ] || fail "the Start menu shortcut is still there"
  [ ! -e "$send_to_link" ] || fail "the Send To shortcut is still there"
  ! reg_exists "$uninstall_key" || fail "the uninstaller is still registered"
  ! reg_exists "$run_key" "$run_value" || fail "the Run entry is still there"
}

echo "install"
install
expect_installed
expect_value "$settings_key" GoogleUser installer-test@example.com

echo "install over a running instance"
start_program
install
expect_program_ended "the installer"
expect_installed

echo "uninstall with a running instance, keeping the settings"
start_program
uninstall
expect_program_ended "the uninstaller"
expect_uninstalled
expect_value "$settings_key" GoogleUser installer-test@example.com

echo "uninstall /REMOVESETTINGS"
install
expect_installed
uninstall /REMOVESETTINGS
expect_uninstalled
! reg_exists "$settings_key" || fail "the settings key is still there"

[ $failures -eq 0 ] && echo "all installer checks passed"
[ $failures -eq 0 ]
