# The parameter table: what the arrow keys change in each module. A static library of its own so that the
# engine, the CLI and the tests link the one table.
add_library(vexfx_parameters STATIC ${CMAKE_CURRENT_LIST_DIR}/parameters.cpp)
target_include_directories(vexfx_parameters PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/include)
