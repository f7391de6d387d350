# vexfx_add_module(<name> [FIXTURE] <sources>...): one plug-in module, <name>.so in the build's modules/
# folder, exporting exactly the seventeen entry points and BITMAP_THUMBNAIL.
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
    set(output_dir ${VEXFX_TEST_MODULE_DIR})
  else()
    target_link_libraries(${name} PRIVATE vexcore)
    set(output_dir ${VEXFX_MODULE_DIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    # The platform library sits in ../lib beside the build's modules/ and two levels up when installed.
    BUILD_RPATH "$ORIGIN/../lib"
    INSTALL_RPATH "$ORIGIN/../.."
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/core/module.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/core/module.map ${VEXFX_NO_UNDEFINED})
  if(NOT ARG_FIXTURE)
    install(TARGETS ${name} LIBRARY DESTINATION ${VEXFX_INSTALL_MODULE_DIR})
    set_property(GLOBAL APPEND PROPERTY VEXFX_MODULES ${name})
  endif()
endfunction()
