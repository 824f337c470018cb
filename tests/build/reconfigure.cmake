# A fresh build folder configured twice keeps every compile command the first configure wrote,
# so that a second scripts/run.sh (which configures each time) rebuilds nothing.
file(REMOVE_RECURSE "${WORK}")
foreach(pass first second)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -G Ninja -DSONALTO_TESTS=OFF
            -DSONALTO_ENGINE=${ENGINE}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${pass} configure failed: ${errors}")
  endif()
  file(STRINGS "${WORK}/build.ninja" ${pass} REGEX "^  (FLAGS|INCLUDES|DEFINES) = ")
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(NOT first STREQUAL second)
  foreach(line IN LISTS second)
    if(NOT line IN_LIST first)
      message(STATUS "second configure: ${line}")
    endif()
  endforeach()
  message(FATAL_ERROR "the second configure changed the compile commands")
endif()
list(LENGTH first count)
message(STATUS "${count} compile command settings alike in both configures")
