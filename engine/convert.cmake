# Frame conversion and scaling, a static library of its own so that its tests and benchmarks link it
# without the rest of the engine. Each vector file is compiled with only its own flags.
add_library(vexfx_convert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert_avx2.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/convert_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
target_include_directories(vexfx_convert PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(vexfx_convert PRIVATE vexraster)
