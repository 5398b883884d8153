# Makes an import library through which a program imports every function of
# Tamrak.dll by ordinal only (NONAME), as the library's first users do.
# Run as a script (cmake -P) with:
#   DLLTOOL  the MinGW-w64 dlltool
#   DEF      the DLL's .def: plain names (x64) or stdcall-decorated (x86)
#   KILL_AT  ON for x86: symbols keep their @n, the DLL's names do not
#   WORK     where to write the NONAME .def
#   OUTPUT   the import library
file(STRINGS ${DEF} lines)
set(text "LIBRARY Tamrak.dll\nEXPORTS\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_@]*)[ \t]+@([0-9]+)")
    string(APPEND text "    ${CMAKE_MATCH_1} @${CMAKE_MATCH_2} NONAME\n")
  endif()
endforeach()
file(WRITE ${WORK} "${text}")
set(flags)
if(KILL_AT)
  set(flags --kill-at)
endif()
execute_process(COMMAND ${DLLTOOL} ${flags} --dllname Tamrak.dll --input-def ${WORK} --output-lib ${OUTPUT}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ordinal import library: ${DLLTOOL} failed")
endif()
