# cvt_add_test(<unit> SOURCES ... [LIBS ...] [LABELS ...])
# One Qt Test executable per unit, registered with CTest, run offscreen in a private HOME
# (the private HOME is made by tests/support/TestMain.h before the application object exists).
# Instrumented builds run several times slower, so the limit per test is a setting. Qt Test's own
# limit for one test function (5 minutes) is set just below it, so that a slow function is stopped
# by the limit of the test, and a hung one is still named by Qt Test.
set(CVT_TEST_TIMEOUT 300 CACHE STRING "Seconds one test executable may run")
math(EXPR CVT_TEST_FUNCTION_TIMEOUT_MS "(${CVT_TEST_TIMEOUT} - 10) * 1000")
function(cvt_add_test unit)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(target tst_${unit})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE cvt_testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${unit} COMMAND ${target})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set_tests_properties(${unit} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${CVT_TEST_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CVT_BUNDLE_DIR=${CVT_BUNDLE_DIR};CVT_SOURCE_DIR=${CMAKE_SOURCE_DIR};QTEST_FUNCTION_TIMEOUT=${CVT_TEST_FUNCTION_TIMEOUT_MS}")
endfunction()
