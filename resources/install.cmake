# Files installed with the application, included by the top-level CMakeLists.

# The permission help page that the privacy-pane buttons open (as the page's
# address + "?" + the pane's anchor). It is also copied into the build tree
# under share/zorvan, so a build can be run in place.
set(ZORVAN_PRIVACY_HELP_PAGE "${CMAKE_CURRENT_LIST_DIR}/privacy-help.html")
install(FILES "${ZORVAN_PRIVACY_HELP_PAGE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/zorvan")
configure_file("${ZORVAN_PRIVACY_HELP_PAGE}" "${CMAKE_BINARY_DIR}/share/zorvan/privacy-help.html" COPYONLY)
