# Installing and packaging: `cmake --install` lays out the program folder under /opt/qorweb
# (both programs, the keyboard-capture library, res/, packs.ini and a sample settings file)
# with a menu entry and the autostart entry; `cpack` makes the Debian package of it.
set(QOR_INSTALL_DIR opt/qorweb)

# The client finds libVelKeyHook.so beside itself, wherever the folder lies.
set_target_properties(QorWebClient PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS QorWebClient QorUpdate qorupdate-check RUNTIME DESTINATION ${QOR_INSTALL_DIR})
install(TARGETS VelKeyHook LIBRARY DESTINATION ${QOR_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/Skin.png ${CMAKE_SOURCE_DIR}/res/tabitem.png ${CMAKE_SOURCE_DIR}/res/Logo.png
        DESTINATION ${QOR_INSTALL_DIR}/res)
install(FILES ${CMAKE_SOURCE_DIR}/res/packs.ini DESTINATION ${QOR_INSTALL_DIR})
# The terminal's own config.ini is never shipped: the package installs the sample beside it,
# and its set-up script makes config.ini from the sample only where there is none (a purge
# removes it again).
install(FILES ${CMAKE_SOURCE_DIR}/res/client/config.ini DESTINATION ${QOR_INSTALL_DIR} RENAME config.ini.sample)
install(FILES ${CMAKE_SOURCE_DIR}/res/package/qorwebclient.desktop DESTINATION usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/128.png DESTINATION usr/share/icons/hicolor/48x48/apps
        RENAME qorwebclient.png)
# The autostart entry, a configuration file of the package, holds exactly what the client writes
# there at every start (when it runs with the rights to): the client's writes change nothing
# that dpkg would ask about on an upgrade.
install(FILES ${CMAKE_SOURCE_DIR}/res/package/QorWebClient.desktop DESTINATION etc/xdg/autostart)
install(FILES ${CMAKE_SOURCE_DIR}/res/package/copyright DESTINATION usr/share/doc/qorweb)
install(FILES ${CMAKE_SOURCE_DIR}/res/package/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME qorweb)
# Debian wants a compressed changelog in the package's documentation folder.
set(QOR_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${QOR_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -n -9 -c ${CMAKE_SOURCE_DIR}/res/package/changelog > ${QOR_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/res/package/changelog VERBATIM)
add_custom_target(qor_changelog ALL DEPENDS ${QOR_CHANGELOG})
install(FILES ${QOR_CHANGELOG} DESTINATION usr/share/doc/qorweb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorweb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QorWeb terminal team <terminals@qorweb.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web client for retail terminals with a barcode scanner, and its updater")
# The summary above is the synopsis; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "QorWebClient shows one website in a single-instance, skinned, tabbed window,\nwaits in the notification area and hands barcode scans to the page.\nQorUpdate brings the installed programs up to date from an update server.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser: the set-up script makes the group whose members may update the program folder.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, adduser")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/res/package/postinst ${CMAKE_SOURCE_DIR}/res/package/postrm
    ${CMAKE_SOURCE_DIR}/res/package/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
