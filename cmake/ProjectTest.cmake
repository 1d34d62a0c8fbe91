# project_test(<name> LABEL unit|integration|gui SOURCES ... [LIBS ...]
#              [FIXTURES fixture...])
# Builds one GoogleTest executable and registers each of its tests with CTest
# under the given label; FIXTURES names CTest fixtures whose set-up tests run
# first.
function(project_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|integration|gui)$")
    message(FATAL_ERROR "project_test(${name}): LABEL must be unit, integration or gui")
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "gui")
    # Qt's own settings (the file dialog's history) go to a folder of the test's.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/GuiTestHome.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(fixtures)
  if(T_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 600 ${fixtures}
    DISCOVERY_TIMEOUT 60)
endfunction()
