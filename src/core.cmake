# The core: one library a subsystem, plain C++ with no I/O, kept buildable
# freestanding for MS-DOS. Dependencies go one way: doc and console at the
# bottom, display on them, search and launch on display, viewer on top.
#
# This file is the only list of the core's sources and of its graph.
# tools/check-freestanding.sh compiles the sources named here, and
# tools/check-includes.py holds every #include of src/<subsystem>/ to the
# LINKS given here (and what they link in turn). Keep each call on one line.

function(folio_core_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
  # The DOS build compiles the same sources with its own compiler flags.
  set_property(GLOBAL APPEND PROPERTY FOLIO_CORE_SOURCES ${ARG_SOURCES})
  add_library(folio_${name} STATIC ${ARG_SOURCES})
  target_include_directories(folio_${name} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(folio_${name} PRIVATE -fno-exceptions -fno-rtti)
  foreach(dep ${ARG_LINKS})
    target_link_libraries(folio_${name} PUBLIC folio_${dep})
  endforeach()
endfunction()

folio_core_library(doc SOURCES doc/executable.cpp doc/image.cpp)
folio_core_library(console SOURCES console/console.cpp console/cp437.cpp console/keys.cpp)
folio_core_library(display LINKS doc console SOURCES display/colours.cpp display/draw.cpp display/windows.cpp)
folio_core_library(search LINKS display SOURCES search/editor.cpp search/find.cpp search/search.cpp)
folio_core_library(launch LINKS display SOURCES launch/launch.cpp)
folio_core_library(viewer LINKS search launch SOURCES viewer/history.cpp viewer/navigation.cpp viewer/viewer.cpp)

# The whole core, for what sits beside it.
add_library(folio_core INTERFACE)
target_link_libraries(folio_core INTERFACE folio_viewer)
