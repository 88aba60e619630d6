# src/vendor/ is filled from node_modules (pinned in package-lock.json) at
# build time; the front-end file list feeds the asset generator.
set(QW_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
set(QW_VENDOR_SOURCES
  pdfjs-dist/build/pdf.min.js:pdf.min.js
  pdfjs-dist/build/pdf.worker.min.js:pdf.worker.min.js
  pdf-lib/dist/pdf-lib.min.js:pdf-lib.min.js)

set(QW_VENDOR_FILES)
foreach(pair IN LISTS QW_VENDOR_SOURCES)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 from)
  list(GET parts 1 to)
  if(NOT EXISTS ${QW_NODE_MODULES}/${from})
    message(FATAL_ERROR "missing ${QW_NODE_MODULES}/${from}: run 'npm ci' first")
  endif()
  add_custom_command(
    OUTPUT ${CMAKE_SOURCE_DIR}/src/vendor/${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/src/vendor
    COMMAND ${CMAKE_COMMAND} -E copy ${QW_NODE_MODULES}/${from} ${CMAKE_SOURCE_DIR}/src/vendor/${to}
    DEPENDS ${QW_NODE_MODULES}/${from}
    COMMENT "vendor ${to}")
  list(APPEND QW_VENDOR_FILES ${CMAKE_SOURCE_DIR}/src/vendor/${to})
endforeach()
add_custom_target(qw_vendor DEPENDS ${QW_VENDOR_FILES})

# Key order here is the generator's input order; the table's slot order is the hash's.
set(QW_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/src)
set(QW_FRONTEND_FILES
  ${QW_FRONTEND_DIR}/index.html
  ${QW_FRONTEND_DIR}/style.css
  ${QW_FRONTEND_DIR}/app.js
  ${QW_VENDOR_FILES})
