# folio's code laid out in the order in which common runs first need it.
# The kernel reads a program's code in windows of 64 KB around each page
# that a run first touches, so code used at start-up, by the viewer and by
# import, scattered over the whole program, makes nearly all of it
# resident. With a section a function, lld places the functions named in
# cmake/hot-code.txt (tools/order-code.sh writes it) first, in that order,
# and the rest after them; likewise the read-only data that those
# functions name, with a section an object. libstdc++.a and libgcc.a have
# a section a function and an object too, so theirs take their places in
# the list as well.
#
# Include this before the targets are made (it adds a compiler option to
# all that follow); then folio_order_code(TARGET) for the program. Not for
# the sanitized builds, whose code is not the program's.

set(FOLIO_ORDER_CODE_LIST ${CMAKE_CURRENT_LIST_DIR}/hot-code.txt)
set(FOLIO_ORDER_CODE_ACTIVE OFF)
if(FOLIO_ORDER_CODE AND NOT FOLIO_SANITIZE AND NOT FOLIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(STATUS "FOLIO_ORDER_CODE: not with ${CMAKE_CXX_COMPILER_ID}: code in the linker's usual order")
  else()
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld FOLIO_HAVE_LLD)
    if(FOLIO_HAVE_LLD)
      set(FOLIO_ORDER_CODE_ACTIVE ON)
      add_compile_options(-ffunction-sections -fdata-sections)
    else()
      message(STATUS "FOLIO_ORDER_CODE: no lld (Debian: lld): code in the linker's usual order")
    endif()
  endif()
endif()

# Links TARGET with lld and the list. A name in the list that the program
# no longer has only costs the layout, hence no warning for it. Segments
# aligned to 64 KB, so that the program is loaded at a multiple of 64 KB
# and the kernel's windows fall on its code where the list expects them.
function(folio_order_code target)
  if(FOLIO_ORDER_CODE_ACTIVE)
    target_link_options(${target} PRIVATE -fuse-ld=lld
      LINKER:--symbol-ordering-file=${FOLIO_ORDER_CODE_LIST} LINKER:--no-warn-symbol-ordering
      LINKER:-z,max-page-size=65536)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FOLIO_ORDER_CODE_LIST})
  endif()
endfunction()
