# What a distribution asks of the desktop package besides the program: the licence, the changelog
# (compressed, as Debian's policy wants) and a manual page made from --help, so the two never disagree.
set(kvr_doc_dir share/doc/kelvara)
install(FILES packaging/copyright DESTINATION ${kvr_doc_dir} COMPONENT desktop)

set(kvr_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${kvr_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${kvr_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
set(kvr_docs ${kvr_changelog})
install(FILES ${kvr_changelog} DESTINATION ${kvr_doc_dir} COMPONENT desktop)

find_program(KVR_HELP2MAN help2man)
if(KVR_HELP2MAN)
  set(kvr_manpage ${CMAKE_BINARY_DIR}/packaging/kelvara.1)
  # --help needs no display; the page's date is the changelog's, so a rebuild gives the same bytes.
  add_custom_command(
    OUTPUT ${kvr_manpage}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY SOURCE_DATE_EPOCH=1797163200
            ${KVR_HELP2MAN} --no-info --section=1 "--name=live online lecture client"
            --source=Kelvara --output=${kvr_manpage} $<TARGET_FILE:kelvara>
    COMMAND gzip -9nf ${kvr_manpage}
    DEPENDS kelvara
    VERBATIM)
  list(APPEND kvr_docs ${kvr_manpage}.gz)
  install(FILES ${kvr_manpage}.gz DESTINATION share/man/man1 COMPONENT desktop)
else()
  message(WARNING "help2man not found (scripts/deps.sh installs it): the package will have no manual page")
endif()
add_custom_target(kvr_package_docs ALL DEPENDS ${kvr_docs})
