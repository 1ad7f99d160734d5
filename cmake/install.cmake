# Installing folio like any command-line tool, and its Debian package.
include(GNUInstallDirs)

# Installed programs carry no debug information, with or without
# `cmake --install --strip`, as Debian's own do. (Single-file documents
# leave it out whichever folio writes them.)
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS folio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# folio-source(5) is made from docs/format.md, so that the language has one
# description; folio(1) is written by hand, as a reference laid out the way
# man readers expect (synopsis, option lists, exit status).
find_program(FOLIO_CMARK_GFM cmark-gfm REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FOLIO_MAN_DIR ${PROJECT_BINARY_DIR}/man)
add_custom_command(OUTPUT ${FOLIO_MAN_DIR}/folio-source.5
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FOLIO_MAN_DIR}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/markdown_man.py ${FOLIO_CMARK_GFM}
    ${PROJECT_SOURCE_DIR}/docs/format.md ${FOLIO_MAN_DIR}/folio-source.5 folio-source 5
    ${PROJECT_VERSION} "the folio document source language" "folio(1)"
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/format.md ${PROJECT_SOURCE_DIR}/tools/markdown_man.py VERBATIM)
add_custom_target(folio_man ALL DEPENDS ${FOLIO_MAN_DIR}/folio-source.5)

# folio(1) names the installed documentation, so it is written when the
# prefix is known: at install time (CPack installs to its own prefix).
# Both pages are compressed, as Debian has them.
install(CODE "
  set(FOLIO_VERSION \"${FOLIO_VERSION_TEXT}\")
  set(FOLIO_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/docs/man/folio.1\" \"${FOLIO_MAN_DIR}/folio.1\" @ONLY)
  foreach(page folio.1 folio-source.5)
    execute_process(COMMAND gzip -9nf -k \"${FOLIO_MAN_DIR}/\${page}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
")
install(FILES ${FOLIO_MAN_DIR}/folio.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${FOLIO_MAN_DIR}/folio-source.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES docs/guide.txt docs/format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completion/folio.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME folio)
install(FILES completion/_folio DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME folio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "folio developers <folio@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode hypertext viewer, and the tools to write its documents")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# Dependencies as dpkg-shlibdeps finds them in the program;
# and the packages of the libraries that import loads when it runs, which
# the program does not name, as dpkg finds them by their files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(loaded_packages)
foreach(soname ${FOLIO_CMARK_EXTENSIONS_SONAME} ${FOLIO_ZLIB_SONAME})
  execute_process(COMMAND dpkg-query -S "*/${soname}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
    ERROR_QUIET)
  string(REGEX MATCH "^[^:\n]+" package "${owner}")
  if(status EQUAL 0 AND package)
    list(APPEND loaded_packages ${package})
  endif()
endforeach()
list(JOIN loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# libdeflate decompresses manuals faster where it is there; zlib does
# without it.
execute_process(COMMAND dpkg-query -S "*/libdeflate.so.0" OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
string(REGEX MATCH "^[^:\n]+" package "${owner}")
if(status EQUAL 0 AND package)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${package})
endif()
include(CPack)
