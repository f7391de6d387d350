# The test host every module test drives its module with; the fuzz targets use it too.
find_package(GTest REQUIRED)
if(NOT TARGET vexfx_test_host)
  add_library(vexfx_test_host STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_host.cpp
                                     ${PROJECT_SOURCE_DIR}/tests/support/picture.cpp)
  target_include_directories(vexfx_test_host PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(vexfx_test_host PUBLIC VEXFX_TEST_MODULE_DIR_DEFAULT="${VEXFX_MODULE_DIR}"
                                                   VEXFX_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(vexfx_test_host PUBLIC vexfx_engine_core vexplatform vexfx_png GTest::gtest)
  # test_host.cpp holds LeakSanitizer's suppressions; a program that calls nothing else of that file (a
  # fuzzer) would otherwise not take it from the archive and would report fontconfig's one-time leak.
  target_link_options(vexfx_test_host INTERFACE -Wl,--undefined=__lsan_default_suppressions)
endif()
