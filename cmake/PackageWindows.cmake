# The Windows package (the windows-x86 and windows-x64 builds): a ZIP with
# Tamrak.dll, tamrak.h, the import library and the .def, the five programs,
# the command-line tool and a README, made by
#   cmake --build --preset windows-x64 --target package
# as build/windows-x64/Tamrak-<version>-win64.zip (win32 for x86).
if(NOT WIN32)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/library/tamrak.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/README-windows.txt DESTINATION . RENAME README.txt)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(tamrak_package_system win32)
else()
  set(tamrak_package_system win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Tamrak)
set(CPACK_PACKAGE_VENDOR Tamrak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tamrak USB data-acquisition library and its dialog programs for Windows")
set(CPACK_PACKAGE_FILE_NAME Tamrak-${PROJECT_VERSION}-${tamrak_package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
