# Probes of the area order (included from CMakeLists.txt with the tests).
#
# For each area, qvm_py_upward_probe_<area> compiles one line in that area's
# place, an include of a file of the area just above it (the module's
# registry.hpp above the top area). It is never built with the rest; the
# ctest python_area_order.<area> builds it and passes only when the compiler
# stops for want of that file.
#
# Run as a script (cmake -DQVM_PYTHON_DIR=src/python -P this file; the ctest
# python_area_order.rooted_includes), it checks that no file of the bindings
# includes by a relative path ("../model/model.hpp"), which would pass by the
# area roots; includes are rooted ("python/<area>/...").
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files ${QVM_PYTHON_DIR}/*.cpp ${QVM_PYTHON_DIR}/*.hpp)
  set(found "")
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
    foreach(line ${lines})
      string(APPEND found "\n  ${file}: ${line}")
    endforeach()
  endforeach()
  if(found)
    message(FATAL_ERROR "relative includes pass by the area roots; write them as \"python/<area>/...\":${found}")
  endif()
  return()
endif()

set(QVM_PROBE_AREAS ${QVM_PYTHON_AREAS} module)
list(LENGTH QVM_PYTHON_AREAS QVM_PROBE_COUNT)
math(EXPR QVM_PROBE_LAST "${QVM_PROBE_COUNT} - 1")
enable_testing()
foreach(i RANGE ${QVM_PROBE_LAST})
  math(EXPR above_index "${i} + 1")
  list(GET QVM_PROBE_AREAS ${i} area)
  list(GET QVM_PROBE_AREAS ${above_index} above)
  if(above STREQUAL "module")
    set(header python/registry.hpp)
  else()
    # A header of the area, or a source file where it has none (operators/).
    file(GLOB above_files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${above}/*.hpp)
    if(NOT above_files)
      file(GLOB above_files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${above}/*.cpp)
    endif()
    list(SORT above_files)
    list(GET above_files 0 first)
    set(header python/${first})
  endif()
  set(probe ${PROJECT_BINARY_DIR}/layers/python/probes/${area}_includes_${above}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  add_library(qvm_py_upward_probe_${area} OBJECT EXCLUDE_FROM_ALL ${probe})
  if(area STREQUAL "binding")
    target_link_libraries(qvm_py_upward_probe_${area} PRIVATE qvm::binding)
  else()
    target_link_libraries(qvm_py_upward_probe_${area} PRIVATE qvm_py_${area})
  endif()
  add_test(NAME python_area_order.${area}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target qvm_py_upward_probe_${area})
  set_tests_properties(python_area_order.${area} PROPERTIES
                       PASS_REGULAR_EXPRESSION "${header}: No such file or directory"
                       RESOURCE_LOCK qvm_build_tree)
endforeach()
add_test(NAME python_area_order.rooted_includes
         COMMAND ${CMAKE_COMMAND} -DQVM_PYTHON_DIR=${CMAKE_CURRENT_SOURCE_DIR} -P
                 ${CMAKE_CURRENT_SOURCE_DIR}/area_order_probes.cmake)
