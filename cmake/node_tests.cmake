# One CTest test per node test file: PREFIX.<suite>, run by node's test runner
# from the repository root with the given label, time limit and environment.
function(qw_add_node_suites)
  cmake_parse_arguments(ARG "" "PREFIX;LABEL;TIMEOUT" "SUITES;ENVIRONMENT" ${ARGN})
  foreach(suite IN LISTS ARG_SUITES)
    add_test(NAME ${ARG_PREFIX}.${suite}
      COMMAND ${QW_NODE} --test --test-reporter=spec ${CMAKE_CURRENT_SOURCE_DIR}/${suite}.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${ARG_PREFIX}.${suite} PROPERTIES
      LABELS ${ARG_LABEL}
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${ARG_ENVIRONMENT}")
  endforeach()
endfunction()
