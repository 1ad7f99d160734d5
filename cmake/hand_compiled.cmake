# Objects compiled by hand rather than as a CMake target, so that none of
# the host build's flags (sanitizers, coverage, debug information) reach
# them: the DOS and the web viewers build the core this way, each with its
# own compiler. folio_hand_compiled(OUT_VAR LABEL name DIR dir COMPILE
# command and flags... SOURCES files... [DEPENDS files...]) sets OUT_VAR to
# the objects, DIR/obj/NAME.o, NAME being the source's path under src/
# with / as _. A source's FOLIO_EXTRA_FLAGS property adds flags of its own.
function(folio_hand_compiled out_var)
  cmake_parse_arguments(ARG "" "LABEL;DIR" "COMPILE;SOURCES;DEPENDS" ${ARGN})
  set(objects)
  # Ninja makes the folders of a command's outputs itself; Make does not.
  file(MAKE_DIRECTORY ${ARG_DIR}/obj)
  foreach(src ${ARG_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${src})
    string(REPLACE "/" "_" name ${rel})
    set(obj ${ARG_DIR}/obj/${name}.o)
    get_source_file_property(extra ${src} FOLIO_EXTRA_FLAGS)
    if(NOT extra)
      set(extra)
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${ARG_COMPILE} ${extra} -I${PROJECT_SOURCE_DIR}/src -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} ${ARG_DEPENDS}
      DEPFILE ${obj}.d
      COMMENT "${ARG_LABEL}: ${rel}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()
