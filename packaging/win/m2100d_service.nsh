; The installer's optional component: m2100d as a Windows service on COM1.
; Included by packaging/windows.cmake in place of the core section's extra
; commands: it ends that section, adds the component's own, and leaves one
; open for the template's SectionEnd.
SectionEnd

!include FileFunc.nsh

!define M2100D_SERVICE "m2100d-COM1"

Function InstallM2100dService
  DetailPrint "Installing the service ${M2100D_SERVICE}"
  ExecWait '"$INSTDIR\m2100d.exe" --install-service ${M2100D_SERVICE} --port COM1' $0
  IntCmp $0 0 installed
  MessageBox MB_OK|MB_ICONEXCLAMATION "The service ${M2100D_SERVICE} could not be installed (m2100d --install-service ended with $0)." /SD IDOK
  Return
  installed:
  ExecWait '"$SYSDIR\sc.exe" start ${M2100D_SERVICE}'
FunctionEnd

; Stops and removes the service, if the component installed it (m2100d
; leaves a service of that name that does not run m2100d --service).
!macro RemoveM2100dService
  ExecWait '"$INSTDIR\m2100d.exe" --remove-service ${M2100D_SERVICE}'
!macroend

Section /o "Run m2100d as a Windows service on COM1" SecM2100dService
  Call InstallM2100dService
SectionEnd

; A silent install asks for it on the command line: /S /SERVICE.
Section "-m2100d service asked on the command line"
  SectionGetFlags ${SecM2100dService} $0
  IntOp $0 $0 & ${SF_SELECTED}
  IntCmp $0 ${SF_SELECTED} done
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/SERVICE" $2
  IfErrors done
  Call InstallM2100dService
  done:
