# Makes the import library of a 32-bit x86 DLL whose stdcall exports carry
# plain names (linked with --kill-at): programs compiled against the header
# refer to _Name@n, the DLL exports Name. ld's own import library would only
# offer the plain names, so this one is made with dlltool from a .def that
# gives each plain .def entry its decorated form, taken from the objects.
#
# Run as a script (cmake -P) with:
#   NM, DLLTOOL   the MinGW-w64 tools
#   DEF           the DLL's .def (plain names with their ordinals)
#   DLL_NAME      the DLL's file name, as programs will import it
#   OBJECTS       the DLL's object files (a list)
#   DECORATED_DEF where to write the decorated .def
#   OUTPUT        the import library to write
foreach(var NM DLLTOOL DEF DLL_NAME OBJECTS DECORATED_DEF OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stdcall import library: ${var} not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "stdcall import library: ${NM} failed")
endif()

file(STRINGS ${DEF} lines)
set(text "LIBRARY ${DLL_NAME}\nEXPORTS\n")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT symbols MATCHES " T _${name}@([0-9]+)\n")
      message(FATAL_ERROR "stdcall import library: no stdcall symbol _${name}@n in the objects")
    endif()
    string(APPEND text "    ${name}@${CMAKE_MATCH_1} @${ordinal}\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "stdcall import library: no exports in ${DEF}")
endif()

file(WRITE ${DECORATED_DEF} "${text}")
# --kill-at: the library imports each symbol _Name@n by the name "Name".
execute_process(COMMAND ${DLLTOOL} --kill-at --dllname ${DLL_NAME} --input-def ${DECORATED_DEF}
                        --output-lib ${OUTPUT}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "stdcall import library: ${DLLTOOL} failed")
endif()
