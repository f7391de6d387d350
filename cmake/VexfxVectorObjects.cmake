# Vector files are compiled with only their own flags, chosen by the file's name: *_ssse3.cpp with -mssse3,
# *_avx2.cpp with -mavx2, *_sse2.cpp (SSE2 is part of every x86-64) and every other file with the baseline.
#
# After the build, every object compiled from such a file is checked to define no code symbol but the
# functions named for its level (edgePass_avx2, ...). An inline function or a template that a vector file
# emits out of line would be compiled with that file's flags, and the linker could pick that copy for a
# caller running on a processor without the instructions (cmake/check_vector_objects.cmake).
#
# vexfx_vector_objects() is called once, after every target is defined, and covers every target in the
# tree, tests and benchmarks included.

function(_vexfx_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _vexfx_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vexfx_vector_objects)
  _vexfx_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_vector_objects.cmake)
  set(stamps "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(vector FALSE)
    foreach(source ${sources})
      if(NOT source MATCHES "_(sse2|ssse3|avx2)\\.(c|cpp)$")
        continue()
      endif()
      set(vector TRUE)
      if(CMAKE_MATCH_1 STREQUAL "sse2")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -m${CMAKE_MATCH_1})
    endforeach()
    if(NOT vector)
      continue()
    endif()
    set(stamp ${CMAKE_BINARY_DIR}/vector-objects/${target}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DSTAMP=${stamp} -P ${script} $<TARGET_OBJECTS:${target}>
      DEPENDS $<TARGET_OBJECTS:${target}> ${script}
      COMMENT "Checking the symbols of the vector objects of ${target}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(vector_objects_checked ALL DEPENDS ${stamps})
endfunction()
