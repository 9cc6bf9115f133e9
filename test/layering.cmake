# The seams the module map promises, checked on the source tree and on the
# link closure that configuration wrote (see layering_link_closure in
# test/CMakeLists.txt):
#   - no file under plugin-runtime/ or cmd/ includes a header under test/;
#     test helpers a unit test needs live in the module's testing/ folder;
#   - the drainer neither links the HTTP client nor the uploader, and none
#     of its files includes their headers, directly or through other
#     headers of the tree.
#
#   cmake -DSOURCE_DIR=<tree> -DDATABASE_LINKS=<file> -P layering.cmake
# Fails with one line per finding.
cmake_minimum_required(VERSION 3.25)

set(_findings "")

# The quoted includes of a file, as paths from the top of the tree.
function(layering_includes file out)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(_included "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _path "${_line}")
    list(APPEND _included ${_path})
  endforeach()
  set(${out} ${_included} PARENT_SCOPE)
endfunction()

# --- Nothing of test/ below plugin-runtime/ or cmd/ -------------------------
file(GLOB_RECURSE _tree_files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/plugin-runtime/*.h ${SOURCE_DIR}/plugin-runtime/*.cpp
  ${SOURCE_DIR}/cmd/*.h ${SOURCE_DIR}/cmd/*.cpp)
foreach(_file IN LISTS _tree_files)
  layering_includes(${SOURCE_DIR}/${_file} _included)
  foreach(_path IN LISTS _included)
    if(_path MATCHES "^test/")
      list(APPEND _findings "${_file} includes \"${_path}\", a header of the end-to-end tests")
    endif()
  endforeach()
endforeach()

# --- The drainer's headers and sources reach no HTTP client or uploader -----
# Its own tests and test helpers may use the real uploader; the library may not.
set(_forbidden "^(plugin-runtime/http|cmd/plugin/telemetry/lumbrook)/")
file(GLOB_RECURSE _database_files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/cmd/plugin/telemetry/database/*.h ${SOURCE_DIR}/cmd/plugin/telemetry/database/*.cpp)
list(FILTER _database_files EXCLUDE REGEX "(_test\\.cpp$|/testing/)")
foreach(_file IN LISTS _database_files)
  # Every header of the tree the file reaches, through quoted includes.
  set(_seen "")
  set(_unread ${_file})
  while(_unread)
    list(POP_FRONT _unread _current)
    layering_includes(${SOURCE_DIR}/${_current} _included)
    foreach(_path IN LISTS _included)
      if(_path IN_LIST _seen OR NOT EXISTS ${SOURCE_DIR}/${_path})
        continue()
      endif()
      list(APPEND _seen ${_path})
      if(_path MATCHES "${_forbidden}")
        list(APPEND _findings "${_file} reaches \"${_path}\" (through \"${_current}\")")
      else()
        list(APPEND _unread ${_path})
      endif()
    endforeach()
  endwhile()
endforeach()

# --- The drainer's link closure -------------------------------------------
file(STRINGS ${DATABASE_LINKS} _links)
if(NOT _links)
  list(APPEND _findings "${DATABASE_LINKS} lists nothing: the link closure was not written")
endif()
foreach(_lib IN LISTS _links)
  if(_lib MATCHES "^(plugin_runtime_http.*|telemetry_lumbrook)$" OR _lib MATCHES "[Cc][Uu][Rr][Ll]")
    list(APPEND _findings "telemetry_database links ${_lib}")
  endif()
endforeach()

if(_findings)
  list(JOIN _findings "\n" _text)
  message(FATAL_ERROR "layering broken:\n${_text}")
endif()
list(LENGTH _tree_files _tree_count)
list(LENGTH _links _link_count)
message(STATUS "layering: ${_tree_count} files free of test/ includes; the drainer links ${_link_count} libraries, no HTTP client")
