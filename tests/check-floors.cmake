# Builds each probe target of PROBES in BUILD_DIR: each must fail because the compiler cannot
# find MISSING, which lies on a floor above the probe's. A probe given as <target>=<header>
# must miss that header instead.
set(DEFAULT_MISSING ${MISSING})
foreach(entry IN LISTS PROBES)
  if(entry MATCHES "^([^=]+)=(.+)$")
    set(probe ${CMAKE_MATCH_1})
    set(MISSING ${CMAKE_MATCH_2})
  else()
    set(probe ${entry})
    set(MISSING ${DEFAULT_MISSING})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${MISSING}: No such file" found)
  if(result EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "${probe} reaches ${MISSING} (or failed otherwise):\n${output}")
  endif()
  message(STATUS "${probe}: ${MISSING} is out of reach")
endforeach()
