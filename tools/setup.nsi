; The per-user setup program of the Kelvra Launcher: installs KelvraLauncher.exe
; into %LOCALAPPDATA%\Programs\Kelvra Launcher, with no administrator rights,
; where the program can update itself; adds the Start-menu shortcut and the
; uninstall entry; and brings the uninstaller. tools/build-installer builds it
; with makensis, and defines:
;
;   PROGRAM_FILE      the KelvraLauncher.exe to install (a path on the building machine)
;   VERSION           its version, a.b.c, as its version resource says
;   VERSION_MS        its version resource's FileVersionMS and FileVersionLS,
;   VERSION_LS        as decimal numbers (what GetDLLVersion reads)
;   DISPLAY_NAME      the product's name, as users see it (shortcuts, installed apps)
;   PUBLISHER         the publisher's name
;   ICON              the setup program's icon (.ico)
;   OUTFILE           the setup program to write
;   DESKTOP_SHORTCUT  when defined, a desktop shortcut too
;   SIGN_UNINSTALLER  when defined, the command that signs the uninstaller in place
;
; Nothing here touches the program's install folder (%USERPROFILE%\Kelvra_Launcher):
; that is the program's own, and only the uninstaller removes it, when asked.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
; Installed files take the time of their install, not the build machine's
; times: the same inputs give the same setup program.
SetDateSave off
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh

!define PROGRAM "KelvraLauncher.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvraLauncher"
!define SHORTCUT "${DISPLAY_NAME}.lnk"
; Windows access rights: PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE.
!define PROCESS_ACCESS 0x101001
!define PROCESS_LIST_BYTES 65536
!define PROCESS_END_WAIT_MS 10000

Name "${DISPLAY_NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Kelvra Launcher"
; Over an install, its folder (a /D= on the command line still wins).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AutoCloseWindow true
BrandingText "${DISPLAY_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${DISPLAY_NAME}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 FileDescription "${DISPLAY_NAME} Setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "${PUBLISHER}"

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '"${SIGN_UNINSTALLER}" "%1"' = 0
!endif

Page instfiles
UninstPage instfiles

Var purge

; Ends every process whose program file lies in the program's folder (the
; program, and a replaced or new file of its own update), but this one, and
; waits for each to end: Windows replaces or removes no file a process runs from.
!macro END_COPIES un
Function ${un}EndCopies
  System::Call 'kernel32::GetCurrentProcessId() i .R9'
  System::Alloc ${PROCESS_LIST_BYTES}
  Pop $R0
  System::Call 'kernel32::K32EnumProcesses(p R0, i ${PROCESS_LIST_BYTES}, *i .R1) i .R2'
  ${If} $R2 = 0
    StrCpy $R1 0
  ${EndIf}
  StrCpy $R3 0
  ${DoWhile} $R3 < $R1
    IntPtrOp $R4 $R0 + $R3
    System::Call '*$R4(i .R5)'
    IntOp $R3 $R3 + 4
    ${If} $R5 = $R9
    ${OrIf} $R5 = 0
      ${Continue}
    ${EndIf}
    System::Call 'kernel32::OpenProcess(i ${PROCESS_ACCESS}, i 0, i R5) p .R6'
    ${If} $R6 P= 0
      ${Continue}
    ${EndIf}
    System::Call 'kernel32::QueryFullProcessImageNameW(p R6, i 0, w .R7, *i ${NSIS_MAX_STRLEN}) i .R2'
    ${If} $R2 <> 0
      ${GetParent} $R7 $R8
      ${If} $R8 == $INSTDIR
        System::Call 'kernel32::TerminateProcess(p R6, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p R6, i ${PROCESS_END_WAIT_MS})'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R6)'
  ${Loop}
  System::Free $R0
FunctionEnd
!macroend
!insertmacro END_COPIES ""
!insertmacro END_COPIES "un."

; An older setup over a newer program asks before it goes back; run
; silently, it does not go back.
Function .onInit
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
    Return
  ${EndIf}
  ClearErrors
  GetDLLVersion "$INSTDIR\${PROGRAM}" $0 $1
  ${If} ${Errors}
    Return
  ${EndIf}
  ${If} $0 U< ${VERSION_MS}
    Return
  ${EndIf}
  ${If} $0 = ${VERSION_MS}
  ${AndIf} $1 U<= ${VERSION_LS}
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
    "A newer ${DISPLAY_NAME} is installed in $INSTDIR.$\r$\n$\r$\nReplace it with the older version ${VERSION}?" \
    /SD IDNO IDYES goBack
  Abort
goBack:
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  Call EndCopies
  File "/oname=${PROGRAM}" "${PROGRAM_FILE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${PROGRAM}"
  !ifdef DESKTOP_SHORTCUT
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${PROGRAM}"
  !endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program starts as the user who ran the setup program, which has no
; more rights than they have.
Function .onInstSuccess
  ${IfNot} ${Silent}
    Exec '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
FunctionEnd

; /PURGE removes the install folder too; otherwise a user is asked, and the
; answer is no unless they say yes (run silently: no).
Function un.onInit
  StrCpy $purge 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    StrCpy $purge 1
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Also remove $PROFILE\Kelvra_Launcher, with the launcher, its log and its records?" /SD IDNO IDNO keep
  StrCpy $purge 1
keep:
FunctionEnd

; Removes only what the setup program made, and the program's own update
; leftovers: the folder goes only once nothing else is left in it.
Section Uninstall
  Call un.EndCopies
  Delete "$INSTDIR\${PROGRAM}"
  ; What the program's own update leaves beside it for a while.
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${PROGRAM}.new"
  Delete "$INSTDIR\${PROGRAM}.new.part"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $purge = 1
    RMDir /r "$PROFILE\Kelvra_Launcher"
  ${EndIf}
SectionEnd
