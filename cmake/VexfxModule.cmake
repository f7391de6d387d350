# vexfx_add_module(<name> <sources>...): one plug-in module, <name>.so in the build's modules/ folder,
# exporting exactly the seventeen entry points and BITMAP_THUMBNAIL.
set_property(GLOBAL PROPERTY VEXFX_MODULES "")

function(vexfx_add_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE vexcore)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VEXFX_MODULE_DIR}
    # The platform library sits in ../lib beside the build's modules/ and two levels up when installed.
    BUILD_RPATH "$ORIGIN/../lib"
    INSTALL_RPATH "$ORIGIN/../.."
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/core/module.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/core/module.map -Wl,--no-undefined -Wl,-z,defs)
  install(TARGETS ${name} LIBRARY DESTINATION ${VEXFX_INSTALL_MODULE_DIR})
  set_property(GLOBAL APPEND PROPERTY VEXFX_MODULES ${name})
endfunction()
