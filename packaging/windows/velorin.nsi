; The Velorin installer: a per-user install of velorin.exe, its WebView2 loader and its icon, with
; Start-menu shortcut, uninstall entry and uninstaller, and the WebView2 Runtime fetched through
; Microsoft's Evergreen bootstrapper where none is registered.
;
; Made by the build (cmake/VelorinPackaging.cmake), which defines, from the application's manifest:
;   PRODUCT         the product name
;   VERSION         the program's version, three numbers
;   APP_ID          the application identifier, which names the uninstall entry and the data folder
;   PUBLISHER       the publisher shown in Apps & Features and on the installer
;   COPYRIGHT       the copyright line of the installer's version information
;   RUNTIME_MODE    how the WebView2 Runtime is provided; downloadBootstrapper fetches and runs
;                   Microsoft's bootstrapper where no runtime is registered, any other mode
;                   leaves the runtime to the user
;   RUNTIME_SILENT  1: the bootstrapper runs without its own window; 0: with it
; and from the build:
;   STAGE       the folder holding velorin.exe (its marker set to NSS), WebView2Loader.dll, icon.ico,
;               installer_side.bmp and verify_signature.exe (the check of the downloaded
;               bootstrapper's signature)
;   OUTFILE     the installer to write
; and, for test builds only, VELORIN_BOOTSTRAPPER_URL.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Where Microsoft documents that an installed WebView2 Runtime registers its version (value `pv`):
; per machine in the 32-bit view of HKLM on 64-bit Windows, or per user in HKCU.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's short link to the Evergreen bootstrapper. A test build of this script names a
; loopback server instead; the shipped installer has no other address and reads none.
!ifndef VELORIN_BOOTSTRAPPER_URL
    !define VELORIN_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Per user, no elevation: %LOCALAPPDATA%\Programs is where Windows puts per-user programs.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${STAGE}/icon.ico"
!define MUI_UNICON "${STAGE}/icon.ico"
; The finish page's picture: the icon's trend line, white on indigo (tools/gen_icons.py).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}/installer_side.bmp"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\velorin.exe"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Version information of the installer itself.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

!if "${RUNTIME_MODE}" == "downloadBootstrapper"
; A runtime counts as installed when its `pv` is there and not 0.0.0.0.
Function RuntimeVersion
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == "0.0.0.0"
        StrCpy $0 ""
    ${EndIf}
FunctionEnd

; The program reports a missing runtime itself when it starts, so a failure here is told and the
; installation goes on.
Function InstallRuntime
    Call RuntimeVersion
    ${If} $0 != ""
        DetailPrint "WebView2 Runtime $0 is installed."
        Return
    ${EndIf}
    DetailPrint "Downloading the Microsoft Edge WebView2 Runtime installer..."
    InitPluginsDir
    StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
    StrCpy $2 "${VELORIN_BOOTSTRAPPER_URL}"
    System::Call 'urlmon::URLDownloadToFileW(p 0, w r2, w r1, i 0, p 0) i .r3'
    ; An empty file is no download either (a connection closed before any answer can leave one).
    StrCpy $4 0
    ClearErrors
    FileOpen $5 "$1" r
    ${IfNot} ${Errors}
        FileSeek $5 0 END $4
        FileClose $5
    ${EndIf}
    ; Compared as text: a call that could not be made leaves "error", which is no number.
    ${If} $3 S!= 0
    ${OrIf} $4 = 0
        DetailPrint "The download failed (error $3, $4 bytes received)."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The Microsoft Edge WebView2 Runtime, which ${PRODUCT} needs, could not be downloaded.$\r$\n$\r$\nInstall it from Microsoft's website before you start ${PRODUCT}." /SD IDOK
        Return
    ${EndIf}
    ; Run only what Microsoft signed: a valid Authenticode signature, a trusted chain, and
    ; Microsoft's name on the signing certificate (verify_signature.c).
    File "/oname=$PLUGINSDIR\verify_signature.exe" "${STAGE}/verify_signature.exe"
    nsExec::ExecToLog '"$PLUGINSDIR\verify_signature.exe" "$1"'
    Pop $3
    ${If} $3 S!= 0
        Delete "$1"
        DetailPrint "The downloaded installer is not signed by Microsoft; it was not run."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The downloaded Microsoft Edge WebView2 Runtime installer is not signed by Microsoft, so it was not run.$\r$\n$\r$\nInstall the runtime from Microsoft's website before you start ${PRODUCT}." /SD IDOK
        Return
    ${EndIf}
    DetailPrint "Installing the Microsoft Edge WebView2 Runtime..."
    ClearErrors
    !if ${RUNTIME_SILENT} == 1
        ExecWait '"$1" /silent /install' $3
    !else
        ExecWait '"$1" /install' $3
    !endif
    ${If} ${Errors}
    ${OrIf} $3 != 0
        DetailPrint "The WebView2 Runtime installer failed (exit code $3)."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The Microsoft Edge WebView2 Runtime, which ${PRODUCT} needs, could not be installed (exit code $3).$\r$\n$\r$\nInstall it from Microsoft's website before you start ${PRODUCT}." /SD IDOK
    ${EndIf}
FunctionEnd
!endif

Section "${PRODUCT}" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}/velorin.exe"
    File "${STAGE}/WebView2Loader.dll"
    File "${STAGE}/icon.ico"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velorin.exe" "" "$INSTDIR\icon.ico" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icon.ico"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    !if "${RUNTIME_MODE}" == "downloadBootstrapper"
        Call InstallRuntime
    !endif
SectionEnd

Section /o "Desktop shortcut" SecDesktop
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\velorin.exe" "" "$INSTDIR\icon.ico" 0
SectionEnd

; Removes what the installer wrote. The browsing data (%LOCALAPPDATA%\<identifier>) is the user's:
; it stays unless the user, asked interactively, chooses to delete it; "keep" is the default.
Section "Uninstall"
    ; Windows keeps the file of a running program. The program goes first, so that while it runs
    ; nothing is removed: the entry and the uninstaller stay for another try. Silently the
    ; uninstaller gives up at once, with exit code 2.
try_again:
    Delete "$INSTDIR\velorin.exe"
    ${If} ${FileExists} "$INSTDIR\velorin.exe"
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\velorin.exe cannot be removed: ${PRODUCT} is probably still running.$\r$\n$\r$\nClose ${PRODUCT}, then choose Retry." /SD IDCANCEL IDRETRY try_again
        Abort "${PRODUCT} could not be removed; nothing was removed."
    ${EndIf}
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\icon.ico"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    IfSilent keep_data
    IfFileExists "$LOCALAPPDATA\${APP_ID}\*.*" 0 keep_data
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete ${PRODUCT}'s browsing data (sign-in, cookies, caches) in $LOCALAPPDATA\${APP_ID}?" /SD IDNO IDNO keep_data
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
keep_data:
SectionEnd
