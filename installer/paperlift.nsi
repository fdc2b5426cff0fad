; Paperlift's per-user installer: no administrator rights; the program goes below the user's
; local application data, shortcuts into the user's Start menu and Send To folders, and the
; uninstaller registers under HKEY_CURRENT_USER. Built by the build's "installer" target:
;   makensis -DVERSION=1.0.0 -DPROGRAM=Paperlift.exe -DSENDER=paperlift-send.exe
;            -DOUTFILE=Paperlift-1.0.0-setup.exe paperlift.nsi
; Uninstall.exe /S keeps the settings; Uninstall.exe /S /REMOVESETTINGS removes them too.

!ifndef VERSION | PROGRAM | SENDER | OUTFILE
  !error "Define VERSION, PROGRAM, SENDER and OUTFILE"
!endif

Unicode true
; The program is 64-bit only, and so is this installer.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include Win/WinNT.nsh

; What the program itself fixes: its main window's class, the property that window has while
; an upload runs, its Upload/Stop and Exit commands, its settings key and its
; start-with-Windows entry.
!define MAIN_WINDOW_CLASS "{2327497B-909A-4d05-BF81-9B785A8A025E}"
!define UPLOADING_PROPERTY "PaperliftUploading"
!define ID_EXIT 105
!define ID_UPLOAD 110
!define SETTINGS_KEY "Software\Quenmoor"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Paperlift by Ardvel Quenmoor"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Paperlift"
!define SHORTCUT_NAME "Paperlift.lnk"
!define EXIT_WAIT_MS 10000

; The pages' title and texts name the version; no line of the packager under them.
Name "Paperlift ${VERSION}"
BrandingText " "
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Paperlift"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Paperlift"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Paperlift ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "Ardvel Quenmoor"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Ardvel Quenmoor"

!define MUI_ICON "${__FILEDIR__}/../resources/paperlift.ico"
!define MUI_UNICON "${__FILEDIR__}/../resources/paperlift.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Paperlift.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A running instance holds its executable open: ask it to exit, as its tray menu does, and
; wait for the process to end. While it uploads, the user is asked first here; on Yes the
; upload is stopped, as its Stop button does, so that Exit does not ask again. The message
; is not waited for; the process is.
!macro DEFINE_CLOSE_RUNNING_INSTANCE PREFIX
Function ${PREFIX}CloseRunningInstance
  retry:
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  System::Call 'user32::GetPropW(p r0, w "${UPLOADING_PROPERTY}") p .r4'
  ${If} $4 P<> 0
    MessageBox MB_YESNO|MB_ICONQUESTION \
      "Paperlift is uploading files. Closing it stops the upload; the files not yet uploaded stay in its list. Close Paperlift now?" \
      /SD IDYES IDYES stop
    Abort "Paperlift is uploading."
    stop:
    SendMessage $0 ${WM_COMMAND} ${ID_UPLOAD} 0 /TIMEOUT=5000
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
  SendMessage $0 ${WM_COMMAND} ${ID_EXIT} 0 /TIMEOUT=1000
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${EXIT_WAIT_MS}) i'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${Else}
    ; No handle to wait on: watch the window go instead.
    ${For} $3 1 100
      Sleep 100
      FindWindow $0 "${MAIN_WINDOW_CLASS}"
      ${IfThen} $0 = 0 ${|} ${Break} ${|}
    ${Next}
  ${EndIf}
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Paperlift is still running. Exit it from its notification-area icon, then choose Retry." \
      /SD IDCANCEL IDRETRY retry
    Abort "Paperlift is still running."
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_RUNNING_INSTANCE ""
!insertmacro DEFINE_CLOSE_RUNNING_INSTANCE "un."

Section "Paperlift"
  Call CloseRunningInstance
  SetOutPath "$INSTDIR"
  File "/oname=Paperlift.exe" "${PROGRAM}"
  File "/oname=paperlift-send.exe" "${SENDER}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\Paperlift.exe"
  CreateShortCut "$SENDTO\${SHORTCUT_NAME}" "$INSTDIR\paperlift-send.exe" "" "$INSTDIR\Paperlift.exe"

  ; The companion starts the program recorded here when none runs; the program records
  ; itself at every start, but Send To must work before its first start too.
  WriteRegStr HKCU "${SETTINGS_KEY}" "Executable" "$INSTDIR\Paperlift.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Paperlift"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Ardvel Quenmoor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Paperlift.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.Paperlift" UNSEC_PROGRAM
  SectionIn RO
  Call un.CloseRunningInstance
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$SENDTO\${SHORTCUT_NAME}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  Delete "$INSTDIR\Paperlift.exe"
  Delete "$INSTDIR\paperlift-send.exe"
  ; This runs in a copy of the uninstaller, started by Uninstall.exe, which may still be
  ; ending; a running program's file cannot be deleted, so wait until it can (10 s at most).
  ${For} $0 1 100
    Delete "$INSTDIR\Uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Settings and account" UNSEC_SETTINGS
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; Last, so that the registration disappears only once everything else is gone.
Section "-un.Registration"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UNSEC_PROGRAM} \
    "The program, the companion, their shortcuts and the start-with-Windows entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${UNSEC_SETTINGS} \
    "Your account, its saved password and Paperlift's options. Keep them to use them again after a new installation."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UNSEC_SETTINGS}
  ${EndIf}
FunctionEnd
