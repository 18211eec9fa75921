; Yunfan's Windows installer: per machine into Program Files\Yunfan (the only folder the TUN
; service accepts), the service's data folder made before anyone else can make it, the service
; registered by its own "--install", a Start-menu entry and an uninstaller in Apps & features.
;
; makensis -DVERSION=0.1.0 -DDIST=<deployed folder> -DKERNEL_DIR=<mihomo.exe, geoip.dat,
;          geosite.dat> -DOUTFILE=<Yunfan-Setup-0.1.0.exe> [-DTEST_BUILD] yunfan.nsi
;
; Nothing is run from the installer's own folder or the current folder: only the programs just
; installed, by their full path. The uninstaller copies itself to a temporary folder first.

!ifndef VERSION | DIST | KERNEL_DIR | OUTFILE
  !error "VERSION, DIST, KERNEL_DIR and OUTFILE are required"
!endif

Unicode true
; The file name "Yunfan-Setup-<version>.exe" is the published one; Windows' installer detection
; that warning 9000 is about only asks for elevation, which this installer requests anyway.
!pragma warning disable 9000
Target amd64-unicode
ManifestSupportedOS Win10
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include x64.nsh
!include MUI2.nsh

!ifdef TEST_BUILD
  Name "Yunfan VPN TEST BUILD (stand-in kernel)"
!else
  Name "Yunfan VPN"
!endif
OutFile "${OUTFILE}"
; Fixed: the service refuses to run from anywhere else, so there is no folder page.
InstallDir "$PROGRAMFILES64\Yunfan"
BrandingText "Yunfan ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Yunfan VPN"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Yunfan VPN Setup"
VIAddVersionKey /LANG=0 "CompanyName" "Yunfan"
VIAddVersionKey /LANG=0 "LegalCopyright" "Yunfan developers"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Yunfan"
!define SHORTCUT "$SMPROGRAMS\Yunfan VPN.lnk"
; Only LocalSystem and Administrators, inherited by everything inside, nothing from above.
!define SERVICE_DATA_SDDL "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
; How long the running program gets to disconnect, restore the proxy and exit: 100 x 200 ms.
!define EXIT_WAIT_STEPS 100

Var KeepData
Var KeepDataBox
Var ServiceData  ; ProgramData\YunfanTun

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.KeepDataPage un.KeepDataLeave
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; Asks every window of the program in this session to exit ("Yunfan.Exit": it disconnects and
; restores the proxy first), then waits until the program file is free, which also means its
; recovery watcher has ended. Aborts when the program does not end.
!macro END_PROGRAM prefix
Function ${prefix}EndProgram
  System::Call 'user32::RegisterWindowMessageW(w "Yunfan.Exit") i .r1'
  StrCpy $0 0
  ${Do}
    FindWindow $0 "" "Yunfan VPN" 0 $0
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    System::Call 'user32::PostMessageW(p r0, i r1, p 0, p 0)'
  ${Loop}
  StrCpy $2 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\yunfan_client.exe"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $3 "$INSTDIR\yunfan_client.exe" a
    ${IfNot} ${Errors}
      FileClose $3
      Return
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= ${EXIT_WAIT_STEPS}
      MessageBox MB_OK|MB_ICONSTOP "Yunfan is still running. Quit it from its tray icon (退出), then run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 200
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_PROGRAM ""
!insertmacro END_PROGRAM "un."

; Creates the TUN service's data folder with its access list before any user can create it. A
; folder that is already there is checked and reset by the service itself when it starts.
Function CreateServiceDataFolder
  ${If} ${FileExists} "$ServiceData\*.*"
    Return
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SERVICE_DATA_SDDL}", i 1, *p .r1, p 0) i .r0'
  ${If} $0 = 0
    MessageBox MB_OK|MB_ICONSTOP "Could not prepare the security of $ServiceData." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; SECURITY_ATTRIBUTES on 64-bit Windows: length, padding, descriptor, not inheritable, padding.
  System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r2'
  System::Call 'kernel32::CreateDirectoryW(w "$ServiceData", p r2) i .r0 ?e'
  Pop $3
  System::Free $2
  System::Call 'kernel32::LocalFree(p r1)'
  ${If} $0 = 0
    MessageBox MB_OK|MB_ICONSTOP "Could not create $ServiceData (Windows error $3)." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Registers and starts the TUN service through the installed program. A failure leaves the
; system-proxy mode working, so it is explained, not fatal.
Function InstallService
  ExecWait '"$INSTDIR\yunfan_service.exe" --install' $0
  ${If} $0 = 0
    Return
  ${ElseIf} $0 = 5
    StrCpy $1 "The TUN service could not be registered (error 5): the installer was not run as an administrator, or yunfan_service.exe is not in $INSTDIR."
  ${ElseIf} $0 = 1053
    StrCpy $1 "The previous TUN service did not stop in time (error 1053). Restart Windows and run this installer again."
  ${ElseIf} $0 = 1062
    StrCpy $1 "The TUN service was registered but did not start (error 1062)."
  ${Else}
    StrCpy $1 "Registering the TUN service failed with Windows error $0."
  ${EndIf}
  MessageBox MB_OK|MB_ICONEXCLAMATION "$1$\r$\n$\r$\nYunfan works with the system proxy; TUN mode stays unavailable until this installer runs again successfully." /SD IDOK
  SetErrorLevel 3
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Yunfan needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  StrCpy $ServiceData "$APPDATA\YunfanTun"
FunctionEnd

Section "Yunfan"
  ; An earlier version: the program ends, its service stops and is unregistered by the old
  ; service program, then everything is replaced. The user's own data is not touched.
  ${If} ${FileExists} "$INSTDIR\yunfan_service.exe"
    DetailPrint "Stopping the installed version"
    Call EndProgram
    ExecWait '"$INSTDIR\yunfan_service.exe" --remove' $0
    ${If} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "The installed TUN service could not be stopped (Windows error $0). Restart Windows and run this installer again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${DIST}\*.*"
  File "${KERNEL_DIR}\mihomo.exe"
  File "${KERNEL_DIR}\geoip.dat"
  File "${KERNEL_DIR}\geosite.dat"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  Call CreateServiceDataFolder
  CreateShortcut "${SHORTCUT}" "$INSTDIR\yunfan_client.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Yunfan VPN"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Yunfan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\yunfan_client.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call InstallService
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  StrCpy $ServiceData "$APPDATA\YunfanTun"
  ; Silent uninstalls delete the user's data too unless told /KEEPDATA.
  StrCpy $KeepData ${BST_UNCHECKED}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/KEEPDATA" $1
  ${IfNot} ${Errors}
    StrCpy $KeepData ${BST_CHECKED}
  ${EndIf}
FunctionEnd

Function un.KeepDataPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Yunfan will be removed from this computer."
  Pop $0
  ${NSD_CreateCheckbox} 0 30u 100% 12u "Keep my Yunfan settings (保留我的云帆设置)"
  Pop $KeepDataBox
  ${NSD_SetState} $KeepDataBox $KeepData
  nsDialogs::Show
FunctionEnd

Function un.KeepDataLeave
  ${NSD_GetState} $KeepDataBox $KeepData
FunctionEnd

Section "Uninstall"
  Call un.EndProgram
  ; The program restores the proxy when it exits; this also covers a run that died.
  ExecWait '"$INSTDIR\yunfan_client.exe" --recover-proxy' $0
  ${If} $0 <> 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "Yunfan could not restore your proxy settings. Check them in Settings > Network & Internet > Proxy." /SD IDOK
  ${EndIf}
  ExecWait '"$INSTDIR\yunfan_service.exe" --remove' $0
  ${If} $0 <> 0
    MessageBox MB_OK|MB_ICONSTOP "The TUN service could not be removed (Windows error $0). Restart Windows and uninstall again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}

  Delete "${SHORTCUT}"
  RMDir /r "$INSTDIR"
  RMDir /r "$ServiceData"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $KeepData <> ${BST_CHECKED}
    SetShellVarContext current
    RMDir /r "$LOCALAPPDATA\Yunfan"
    SetShellVarContext all
  ${EndIf}
SectionEnd
