# folio_soname(VAR LIBRARY): the SONAME of the shared library file LIBRARY
# (what the dynamic loader looks for, libz.so.1 for libz.so), for a library
# that folio loads itself when it needs it.
function(folio_soname var library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${dump}")
  if(NOT status EQUAL 0 OR NOT found)
    message(FATAL_ERROR "no SONAME found in ${library}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
