# Desktop integration: the launcher entry, the application icon and the
# permission help page the app opens.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zorvan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/privacy-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvan)
# The help page also sits in the build tree under share/zorvan, so a build can run in place.
configure_file(${CMAKE_CURRENT_LIST_DIR}/privacy-help.html ${CMAKE_BINARY_DIR}/share/zorvan/privacy-help.html COPYONLY)
# One page per section of the help page: desktop openers drop the "?section"
# of a local address, so the app opens the section's own page.
file(GLOB ZORVAN_HELP_SECTION_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/privacy-help/*)
install(FILES ${ZORVAN_HELP_SECTION_PAGES} DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvan/privacy-help)
foreach(page ${ZORVAN_HELP_SECTION_PAGES})
  get_filename_component(page_name ${page} NAME)
  configure_file(${page} ${CMAKE_BINARY_DIR}/share/zorvan/privacy-help/${page_name} COPYONLY)
endforeach()
