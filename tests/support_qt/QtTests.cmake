# tamrak_qt_test(<name> DEVICES <n> SOURCES <file>... [LIBRARIES <lib>...] [TIMEOUT <s>])
# A program test: a Qt Test executable on the offscreen platform, against
# the real library on <n> virtual devices, with its own trace file. Under
# ThreadSanitizer it reads tsan.supp here (Qt's own threads).
# Qt's imported targets belong to the folder that finds them: each folder
# that includes this finds them for itself.
include_guard(DIRECTORY)
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
set(TAMRAK_QT_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tamrak_qt_test name)
  cmake_parse_arguments(T "" "DEVICES;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT DEFINED T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE tamrak_program_test_support ${T_LIBRARIES})
  tamrak_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS programs
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAMRAK_SIMULATE=${T_DEVICES};TAMRAK_TRACE=${CMAKE_CURRENT_BINARY_DIR}/${name}.trace"
    ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::suppressions=${TAMRAK_QT_TEST_SUPPORT_DIR}/tsan.supp")
endfunction()
