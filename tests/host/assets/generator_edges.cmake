# The generator at the edges of its command line and its output, one CASE per
# run: a bare output name, a final rename that fails, keys that are not plain
# text, an option without its value. WORK is a scratch folder of the case.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

if(CASE STREQUAL "bare_output_name")
  # "--out table.cpp": the output lies in the working folder, which has no
  # parent to make.
  execute_process(
    COMMAND ${GENERATOR} --root ${ROOT} --out table.cpp ${ROOT}/index.html
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status
    ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "generator failed on a bare output name: ${message}")
  endif()
  if(NOT EXISTS ${WORK}/table.cpp OR EXISTS ${WORK}/table.cpp.tmp)
    message(FATAL_ERROR "expected table.cpp and no table.cpp.tmp in ${WORK}")
  endif()

elseif(CASE STREQUAL "failed_rename")
  # A folder that is not empty stands where the output goes: writing the
  # temporary works, replacing the folder with it does not.
  file(WRITE ${WORK}/table.cpp/keep "")
  execute_process(
    COMMAND ${GENERATOR} --root ${ROOT} --out ${WORK}/table.cpp ${ROOT}/index.html
    RESULT_VARIABLE status
    ERROR_VARIABLE message)
  if(status EQUAL 0)
    message(FATAL_ERROR "generator succeeded although its output could not be put in place")
  endif()
  if(EXISTS ${WORK}/table.cpp.tmp)
    message(FATAL_ERROR "generator left ${WORK}/table.cpp.tmp behind")
  endif()
  if(NOT message MATCHES "cannot replace .*table.cpp")
    message(FATAL_ERROR "generator did not say what failed: ${message}")
  endif()

elseif(CASE STREQUAL "keys_that_are_not_plain_text")
  # Front-end file names with a line feed, a carriage return and a backslash:
  # the generated source must still compile and hold each key exactly.
  set(root ${WORK}/front)
  file(WRITE "${root}/a\nb.js" "var a;\n")
  file(WRITE "${root}/c\rd.css" "body{}\n")
  file(WRITE "${root}/e\\f.js" "var e;\n")
  execute_process(
    COMMAND ${GENERATOR} --root ${root} --out ${WORK}/table.cpp "${root}/a\nb.js" "${root}/c\rd.css"
            "${root}/e\\f.js"
    RESULT_VARIABLE status
    ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "generator failed: ${message}")
  endif()
  # The table and a check of its keys, compiled together.
  file(WRITE ${WORK}/check.cpp [=[
#include <cstdio>
#include <string_view>

#include "host/assets/asset_table.h"

int main() {
  const auto table = qw::assets::embeddedAssetTable();
  int found = 0;
  for (const auto& entry : table.index.entries) {
    for (std::string_view key : {"/a\nb.js", "/c\rd.css", "/e\\f.js"}) found += entry.key == key;
  }
  std::printf("%d of 3 keys\n", found);
  return found == 3 && table.scriptHashes.size() == 2 ? 0 : 1;
}
]=])
  execute_process(
    COMMAND ${CXX} -std=c++20 -Wall -Werror -I${SOURCE_DIR} ${WORK}/table.cpp ${WORK}/check.cpp
            -o ${WORK}/check
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the generated source does not compile:\n${output}")
  endif()
  execute_process(COMMAND ${WORK}/check RESULT_VARIABLE status OUTPUT_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the generated table does not hold the keys: ${output}")
  endif()

elseif(CASE STREQUAL "option_without_value")
  foreach(option --out --root)
    execute_process(
      COMMAND ${GENERATOR} --root ${ROOT} --out ${WORK}/table.cpp ${ROOT}/index.html ${option}
      RESULT_VARIABLE status
      ERROR_VARIABLE message)
    if(status EQUAL 0 OR NOT message MATCHES "option ${option} needs a value")
      message(FATAL_ERROR "${option} at the end: status ${status}, message: ${message}")
    endif()
  endforeach()
  if(EXISTS ${WORK}/table.cpp)
    message(FATAL_ERROR "generator wrote ${WORK}/table.cpp despite a bad command line")
  endif()

else()
  message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()
