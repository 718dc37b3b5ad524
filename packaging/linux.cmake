# The Debian packages, split by what a machine needs, as Debian splits its own:
# - vek-rt-com-m2100-tools (component "tools"), for a headless server too:
#   m2100d with its systemd unit and maintainer scripts, m2100ctl with its bash
#   completion, m2100-sim, their man pages, the README and its documents;
#   nothing of Qt, X or fonts;
# - vek-rt-com-m2100 (component "console"): the console window, its desktop
#   entry, icons, AppStream metainfo and man page, with the Qt plugins and
#   the font it needs; it depends on the tools.
# Each has the copyright and changelog Debian asks for.
include(GNUInstallDirs)
set(M2100_TOOLS_PACKAGE_NAME ${M2100_PACKAGE_NAME}-tools)
set(tools_doc ${CMAKE_INSTALL_DATADIR}/doc/${M2100_TOOLS_PACKAGE_NAME})
set(console_doc ${CMAKE_INSTALL_DATADIR}/doc/${M2100_PACKAGE_NAME})
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${generated})

install(TARGETS m2100ctl m2100-sim m2100d RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET VEK_RT_Com_M2100)
  install(TARGETS VEK_RT_Com_M2100 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
endif()

# m2100d@COM1 and the like; where Debian keeps units now (not /lib).
install(FILES linux/m2100d@.service DESTINATION lib/systemd/system COMPONENT tools)
# The unit's options, a conffile: edited by the administrator, kept on an
# upgrade, removed on purge.
install(FILES linux/m2100d.default DESTINATION /etc/default RENAME m2100d COMPONENT tools)

install(FILES linux/${M2100_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT console)
configure_file(linux/${M2100_APP_ID}.metainfo.xml.in ${generated}/${M2100_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${M2100_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT console)
install(FILES linux/m2100ctl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME m2100ctl COMPONENT tools)

# The icon, drawn by the same script as the Windows one, in the window's design.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_sizes 16 32 48 64 128)
set(icon_files ${generated}/icon.svg)
add_custom_command(OUTPUT ${generated}/icon.svg
                   COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py svg ${generated}/icon.svg
                   DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py)
install(FILES ${generated}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${M2100_APP_ID}.svg COMPONENT console)
foreach(size ${icon_sizes})
  set(png ${generated}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py png ${size} ${png}
                     DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${M2100_APP_ID}.png COMPONENT console)
endforeach()

# Man pages and the changelog, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(page m2100ctl m2100-sim m2100d VEK_RT_Com_M2100)
  set(in ${CMAKE_CURRENT_SOURCE_DIR}/linux/man/${page}.1)
  add_custom_command(OUTPUT ${generated}/${page}.1.gz COMMAND ${GZIP} -9n -c ${in} > ${generated}/${page}.1.gz
                     DEPENDS ${in})
  list(APPEND compressed ${generated}/${page}.1.gz)
  if(page STREQUAL VEK_RT_Com_M2100)
    set(component console)
  else()
    set(component tools)
  endif()
  install(FILES ${generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
configure_file(linux/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz COMMAND ${GZIP} -9n -c ${generated}/changelog > ${generated}/changelog.gz
                   DEPENDS ${generated}/changelog)
list(APPEND compressed ${generated}/changelog.gz)
add_custom_target(m2100_package_files ALL DEPENDS ${icon_files} ${compressed})

configure_file(linux/copyright.in ${generated}/copyright @ONLY)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${tools_doc} COMPONENT tools)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${console_doc} COMPONENT console)
# The README with the documents and pictures it links to, where its links
# lead (docs/ beside it): with the tools, which every installation has.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${tools_doc} COMPONENT tools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${tools_doc}/docs COMPONENT tools)
# The maintainer scripts take back the deb-systemd-helper's place for a
# template whose instances the administrator enables; lintian is told why.
install(FILES linux/tools.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${M2100_TOOLS_PACKAGE_NAME} COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools)
if(TARGET VEK_RT_Com_M2100)
  list(APPEND CPACK_COMPONENTS_ALL console)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${M2100_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Maintainer scripts as dpkg wants them, 0755, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${M2100_TOOLS_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "ser2net, curl")
# Until 1.0.0.1 one package of the console's name held the tools too: an
# upgrade from it unpacks these files over that package's (Debian Policy
# 7.6.1). Its version is the same as the first of the split packages, so no
# Breaks on it can tell the two apart; the console of the split package
# depends on the tools and holds none of these files.
set(M2100_LAST_SINGLE_PACKAGE_VERSION 1.0.0.1)
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES "${M2100_PACKAGE_NAME} (<= ${M2100_LAST_SINGLE_PACKAGE_VERSION})")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
       "service, command-line client and simulator for the M2100 video switcher\n"
       "m2100d owns the M2100 video switcher's serial line and serves it to many\n"
       "clients: HTTP/JSON with a WebSocket and a browser panel, and a text port\n"
       "for control systems; a systemd unit template runs it for one line\n"
       "(m2100d@COM1). m2100ctl is a command-line client for scripts that also\n"
       "lists the machine's serial devices and maps them to the COM list, and\n"
       "m2100-sim a switcher simulator for trying them without the hardware.\n"
       "\n"
       "This package has no graphical parts; the console window is in\n"
       "${M2100_PACKAGE_NAME}.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/maintainer/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/maintainer/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/maintainer/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/maintainer/conffiles)

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME ${M2100_PACKAGE_NAME})
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION utils)
string(CONCAT CPACK_DEBIAN_CONSOLE_DESCRIPTION
       "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n"
       "An operator and test console for the M2100 video switcher on a serial\n"
       "line. It reads and sets the switcher's crosspoints, TAKE, bypass,\n"
       "destination locks and aux attach mode, one framed request and one reply\n"
       "per button, with a message per operation and a time-stamped log file.\n"
       "\n"
       "The command-line client m2100ctl, the simulator m2100-sim and the\n"
       "service m2100d come with it, from ${M2100_TOOLS_PACKAGE_NAME}.")
# Added to what the libraries call for: Qt loads its display plugins at run
# time, so no library names them; and every message the console shows is in
# Chinese, which a fresh Debian has no font for (the messages come out as
# empty boxes). The tools of the same build: the console's documents and
# its ports file's client are there.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS
    "${M2100_TOOLS_PACKAGE_NAME} (= ${PROJECT_VERSION}), qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
# Each package's summary is the first line of its own description: CPack
# would put the one summary before both.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
