# The Windows packages: a zip of the programs (the console, m2100ctl, the
# simulator and the service m2100d) with the README, the documents it links
# to and the licence, and an NSIS installer with a Start-menu entry and an
# uninstaller.
install(TARGETS VEK_RT_Com_M2100 m2100ctl m2100-sim m2100d RUNTIME DESTINATION . COMPONENT m2100)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT m2100)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION . COMPONENT m2100)  # what the README links to
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT m2100)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_FILE_NAME "VEK_RT_Com_M2100-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VEK_RT_Com_M2100")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "VEK_RT_Com_M2100")
# The Start-menu entry: VEK_RT_Com_M2100.exe, named as the program, beside
# which it is installed (not in a bin folder), logging into the user's own
# folder: its working directory, the install folder, is not the user's to
# write.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\VEK_RT_Com_M2100.lnk' '$INSTDIR\\\\VEK_RT_Com_M2100.exe' '--user-log-dir'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\VEK_RT_Com_M2100.lnk'")
set(CPACK_NSIS_DISPLAY_NAME "VEK_RT_Com_M2100 ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "VEK_RT_Com_M2100")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_INSTALLED_ICON_NAME "VEK_RT_Com_M2100.exe")
set(CPACK_NSIS_MUI_ICON "${CMAKE_SOURCE_DIR}/ui/win/VEK_RT_Com_M2100.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_SOURCE_DIR}/ui/win/VEK_RT_Com_M2100.ico")
set(CPACK_NSIS_URL_INFO_ABOUT "${M2100_HOMEPAGE}")
set(CPACK_NSIS_CONTACT "${M2100_PACKAGE_MAINTAINER}")
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer, as the programs are: it then runs where 32-bit
# programs cannot (wine without its 32-bit half, Windows without WOW64).
# The components page without its description box, which nothing fills
# (the template has descriptions only for CPack's own components): the list
# then has the page's width, and the component's name is not cut off. An
# interface setting, so it must come before the first page.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!define MUI_COMPONENTSPAGE_NODESC")

# m2100d as a Windows service on COM1, an optional component: chosen on the
# components page, or with /SERVICE on the command line (a silent install:
# /S /SERVICE). It calls m2100d --install-service and starts the service;
# the uninstaller calls m2100d --remove-service, which stops it first.
set(CPACK_NSIS_PAGE_COMPONENTS "!insertmacro MUI_PAGE_COMPONENTS")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!include '${CMAKE_SOURCE_DIR}/packaging/win/m2100d_service.nsh'")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro RemoveM2100dService")
