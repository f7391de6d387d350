# vexfx_add_module(<name> [FIXTURE] <sources>...): one plug-in module, <name>.so in the build's
# lib/vexfx/modules/ folder, exporting exactly the seventeen entry points and BITMAP_THUMBNAIL.
# FIXTURE: a test module that writes its seventeen entry points itself (no core) and lands in the build's
# test-modules/ folder instead, so that it is neither listed, demonstrated nor installed.
set_property(GLOBAL PROPERTY VEXFX_MODULES "")
set(VEXFX_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/test-modules)

function(vexfx_add_module name)
  cmake_parse_arguments(ARG "FIXTURE" "" "" ${ARGN})
  add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_FIXTURE)
    target_link_libraries(${name} PRIVATE vexplatform)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    # Never installed: the platform library is in ../lib beside test-modules/.
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VEXFX_TEST_MODULE_DIR}
                                             BUILD_RPATH "$ORIGIN/../lib")
  else()
    target_link_libraries(${name} PRIVATE vexcore)
    # The platform library sits two levels up (<libdir>/vexfx/modules/), in the build and installed.
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VEXFX_MODULE_DIR}
                                             INSTALL_RPATH "$ORIGIN/../.." BUILD_WITH_INSTALL_RPATH ON)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/core/module.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/core/module.map ${VEXFX_NO_UNDEFINED})
  if(NOT ARG_FIXTURE)
    install(TARGETS ${name} LIBRARY DESTINATION ${VEXFX_INSTALL_MODULE_DIR})
    set_property(GLOBAL APPEND PROPERTY VEXFX_MODULES ${name})
  endif()
endfunction()
