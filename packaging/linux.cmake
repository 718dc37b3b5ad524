# The Debian package: the programs, the service's systemd unit, the desktop entry and its icons,
# AppStream metainfo, man pages, bash completion and the documents Debian asks for.
include(GNUInstallDirs)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/${M2100_PACKAGE_NAME})
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${generated})

install(TARGETS m2100ctl m2100-sim m2100d RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT m2100)
if(TARGET VEK_RT_Com_M2100)
  install(TARGETS VEK_RT_Com_M2100 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT m2100)
endif()

# m2100d@COM1 and the like; where Debian keeps units now (not /lib).
install(FILES linux/m2100d@.service DESTINATION lib/systemd/system COMPONENT m2100)

install(FILES linux/${M2100_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT m2100)
configure_file(linux/${M2100_APP_ID}.metainfo.xml.in ${generated}/${M2100_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${M2100_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT m2100)
install(FILES linux/m2100ctl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME m2100ctl COMPONENT m2100)

# The icon, drawn by the same script as the Windows one, in the window's design.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_sizes 16 32 48 64 128)
set(icon_files ${generated}/icon.svg)
add_custom_command(OUTPUT ${generated}/icon.svg
                   COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py svg ${generated}/icon.svg
                   DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py)
install(FILES ${generated}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${M2100_APP_ID}.svg COMPONENT m2100)
foreach(size ${icon_sizes})
  set(png ${generated}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py png ${size} ${png}
                     DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${M2100_APP_ID}.png COMPONENT m2100)
endforeach()

# Man pages and the changelog, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(page m2100ctl m2100-sim m2100d VEK_RT_Com_M2100)
  set(in ${CMAKE_CURRENT_SOURCE_DIR}/linux/man/${page}.1)
  add_custom_command(OUTPUT ${generated}/${page}.1.gz COMMAND ${GZIP} -9n -c ${in} > ${generated}/${page}.1.gz
                     DEPENDS ${in})
  list(APPEND compressed ${generated}/${page}.1.gz)
  install(FILES ${generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT m2100)
endforeach()
configure_file(linux/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz COMMAND ${GZIP} -9n -c ${generated}/changelog > ${generated}/changelog.gz
                   DEPENDS ${generated}/changelog)
list(APPEND compressed ${generated}/changelog.gz)
add_custom_target(m2100_package_files ALL DEPENDS ${icon_files} ${compressed})

configure_file(linux/copyright.in ${generated}/copyright @ONLY)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${doc} COMPONENT m2100)
# The README with the documents and pictures it links to, where its links
# lead (docs/ beside it).
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${doc} COMPONENT m2100)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${doc}/docs COMPONENT m2100)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${M2100_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ser2net")
# Added to what the libraries call for: Qt loads its display plugins at run
# time, so no library names them; and every message the console shows is in
# Chinese, which a fresh Debian has no font for (the messages come out as
# empty boxes).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
