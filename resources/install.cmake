# Desktop integration: the launcher entry, the application icon and the
# permission help page the app opens.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/privacy-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvan)
# The help page also sits in the build tree under share/zorvan, so a build can run in place.
configure_file(${CMAKE_CURRENT_LIST_DIR}/privacy-help.html ${CMAKE_BINARY_DIR}/share/zorvan/privacy-help.html COPYONLY)
