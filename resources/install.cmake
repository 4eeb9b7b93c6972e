# Desktop integration: the launcher entry, the application icon and the
# permission help page the app opens.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/privacy-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvan)
