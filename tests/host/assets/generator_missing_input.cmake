# Runs the generator over one real and one missing file: it must fail, name the
# missing file, and leave no output behind.
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${GENERATOR} --root ${ROOT} --out ${OUT} ${ROOT}/index.html ${ROOT}/no-such-file.js
  RESULT_VARIABLE status
  ERROR_VARIABLE message)
if(status EQUAL 0)
  message(FATAL_ERROR "generator succeeded with a missing input")
endif()
if(NOT message MATCHES "cannot read .*no-such-file.js")
  message(FATAL_ERROR "generator did not name the missing file: ${message}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "generator left ${OUT} behind")
endif()
