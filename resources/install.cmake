# Desktop integration: the launcher entry, the application icon and the
# permission help page the app opens.
# KWin matches a client's executable against the entry's Exec, so the entry
# names the installed binary by its full path, as the prefix is at install time.
install(CODE "
  set(entry_source \"${CMAKE_CURRENT_LIST_DIR}/zorvan.desktop\")
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(datadir \"${CMAKE_INSTALL_DATADIR}\")
" CODE [[
  if(IS_ABSOLUTE "${bindir}")
    set(binary "${bindir}/zorvan")
  else()
    set(binary "${CMAKE_INSTALL_PREFIX}/${bindir}/zorvan")
  endif()
  if(IS_ABSOLUTE "${datadir}")
    set(applications "$ENV{DESTDIR}${datadir}/applications")
  else()
    set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${datadir}/applications")
  endif()
  file(READ "${entry_source}" entry)
  string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${binary}" entry "${entry}")
  message(STATUS "Installing: ${applications}/zorvan.desktop")
  file(MAKE_DIRECTORY "${applications}")
  file(WRITE "${applications}/zorvan.desktop" "${entry}")
]])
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
