# FOLIO_VERSION_TEXT: the project's version, with the git description of
# HEAD when the source is a git checkout. CMake runs again when HEAD moves,
# so the description never lags behind a commit or a checkout.
set(FOLIO_VERSION_TEXT ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE folio_git_description OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE folio_git_status ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir --git-common-dir
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE folio_git_dirs OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE folio_git_dirs_status ERROR_QUIET)
  if(folio_git_status EQUAL 0 AND folio_git_dirs_status EQUAL 0)
    set(FOLIO_VERSION_TEXT "${PROJECT_VERSION} (git ${folio_git_description})")
    string(REPLACE "\n" ";" folio_git_dirs "${folio_git_dirs}")
    list(GET folio_git_dirs 0 folio_git_dir)
    list(GET folio_git_dirs 1 folio_git_common)
    if(NOT IS_ABSOLUTE ${folio_git_common})
      set(folio_git_common ${PROJECT_SOURCE_DIR}/${folio_git_common})
    endif()
    # logs/HEAD grows with every commit, checkout and reset; HEAD and the
    # refs stand in where there are no logs.
    foreach(f ${folio_git_dir}/HEAD ${folio_git_dir}/logs/HEAD ${folio_git_common}/packed-refs)
      if(EXISTS ${f})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
      endif()
    endforeach()
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/host/version/version.cpp.in ${PROJECT_BINARY_DIR}/version.cpp @ONLY)
