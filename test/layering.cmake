# The layering check: the include graph and the link lines of the tree
# against the modules' table (modules.txt, the table of ARCHITECTURE.md):
#   - the table itself points downward only: a module uses modules on lower
#     lines; and MAP, ARCHITECTURE.md, has the same modules in the same order;
#   - every quoted include of a module's sources names a header of the
#     module itself or of a module it uses (for a "module/header" use, that
#     header only);
#   - no module's source includes a test helper (testing/ of another
#     module) or a header of the end-to-end tests (test/);
#   - every library a module's target links (target_link_libraries, as
#     configuration wrote them to LINKS, see test/CMakeLists.txt) is one of
#     its own, one of a module it uses (for a "module/header" use, the
#     targets that offer only that header), or an outside library its uses
#     name.
#
#   cmake -DSOURCE_DIR=<tree> -DTABLE=<modules.txt> -DLINKS=<file> [-DMAP=<ARCHITECTURE.md>] -P layering.cmake
# Fails with one line per finding.
cmake_minimum_required(VERSION 3.25)

set(_findings "")

# --- The table ----------------------------------------------------------------
# For each module M: M_FOLDER, M_TARGETS (with their "=header" marks) and
# M_USES; _modules in the table's order, top first.
file(STRINGS ${TABLE} _rows REGEX "^[^#]")
set(_modules "")
foreach(_row IN LISTS _rows)
  string(REGEX MATCHALL "[^ \t]+" _cols "${_row}")
  list(LENGTH _cols _count)
  if(NOT _count EQUAL 4)
    list(APPEND _findings "${TABLE}: a line needs four columns: ${_row}")
    continue()
  endif()
  list(GET _cols 0 _module)
  list(GET _cols 1 ${_module}_FOLDER)
  list(GET _cols 2 _targets)
  list(GET _cols 3 _uses)
  string(REPLACE "," ";" ${_module}_TARGETS "${_targets}")
  set(${_module}_USES "")
  if(NOT _uses STREQUAL "-")
    string(REPLACE "," ";" ${_module}_USES "${_uses}")
  endif()
  list(APPEND _modules ${_module})
endforeach()

# A module's name, when the word names one ("database/batch_writer.h" names
# database); empty for an outside library.
function(layering_module_of_use use out)
  string(REGEX REPLACE "/.*" "" _name "${use}")
  if(_name IN_LIST _modules)
    set(${out} ${_name} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Downward only: every module a line uses is on a lower line.
set(_above "")
foreach(_module IN LISTS _modules)
  list(APPEND _above ${_module})
  foreach(_use IN LISTS ${_module}_USES)
    layering_module_of_use(${_use} _used)
    if(_used AND _used IN_LIST _above)
      list(APPEND _findings "${TABLE}: ${_module} uses ${_used}, which is not below it")
    endif()
  endforeach()
endforeach()

# What a module may use: its uses, and what the gathering modules among them
# gather.
foreach(_module IN LISTS _modules)
  set(${_module}_ALLOWED ${${_module}_USES})
  foreach(_use IN LISTS ${_module}_USES)
    if(_use IN_LIST _modules AND "${${_use}_FOLDER}" STREQUAL "-")
      list(APPEND ${_module}_ALLOWED ${${_use}_USES})
    endif()
  endforeach()
endforeach()

# The module whose folder holds a path: the longest folder that is a prefix.
function(layering_owner path out)
  set(_best "")
  set(_best_length 0)
  foreach(_module IN LISTS _modules)
    set(_folder "${${_module}_FOLDER}")
    string(LENGTH "${_folder}/" _length)
    string(SUBSTRING "${path}" 0 ${_length} _head)
    if(_head STREQUAL "${_folder}/" AND _length GREATER _best_length)
      set(_best ${_module})
      set(_best_length ${_length})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

# The table of ARCHITECTURE.md names the same folders in the same order.
if(DEFINED MAP)
  file(STRINGS ${MAP} _map_lines)
  set(_in_table FALSE)
  set(_map_folders "")
  foreach(_line IN LISTS _map_lines)
    if(_line MATCHES "^\\| module \\| offers \\| uses \\|")
      set(_in_table TRUE)
    elseif(_in_table AND _line MATCHES "^\\| `([^`]+)`")
      set(_folder "${CMAKE_MATCH_1}")
      if(_folder MATCHES "^cmd/\\.\\.\\./")
        string(REPLACE "cmd/.../" "cmd/plugin/telemetry/" _folder "${_folder}")
      elseif(NOT _folder MATCHES "^cmd/")
        set(_folder "plugin-runtime/${_folder}")
      endif()
      list(APPEND _map_folders ${_folder})
    elseif(_in_table AND NOT _line MATCHES "^\\|")
      break()
    endif()
  endforeach()
  set(_table_folders "")
  foreach(_module IN LISTS _modules)
    if(NOT "${${_module}_FOLDER}" STREQUAL "-")
      list(APPEND _table_folders ${${_module}_FOLDER})
    endif()
  endforeach()
  if(NOT _map_folders STREQUAL _table_folders)
    list(JOIN _map_folders " " _map_text)
    list(JOIN _table_folders " " _table_text)
    list(APPEND _findings "the modules of ${MAP} (${_map_text}) are not those of ${TABLE} (${_table_text}), in the same order")
  endif()
endif()

# --- The include graph ----------------------------------------------------------
file(GLOB_RECURSE _tree_files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/plugin-runtime/*.h ${SOURCE_DIR}/plugin-runtime/*.cpp
  ${SOURCE_DIR}/cmd/*.h ${SOURCE_DIR}/cmd/*.cpp)
set(_checked 0)
set(_edges 0)
foreach(_file IN LISTS _tree_files)
  layering_owner(${_file} _module)
  if(NOT _module)
    list(APPEND _findings "${_file} is in no module's folder")
    continue()
  endif()
  # Unit tests and test helpers are not part of the module's library; only
  # the end-to-end tests' headers are closed to them.
  string(LENGTH "${${_module}_FOLDER}/" _folder_length)
  string(SUBSTRING "${_file}" ${_folder_length} -1 _inner)
  set(_library_source TRUE)
  if(_inner MATCHES "(^|/)testing/" OR _inner MATCHES "_test\\.cpp$")
    set(_library_source FALSE)
  endif()
  file(STRINGS ${SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _path "${_line}")
    if(_path MATCHES "^test/")
      list(APPEND _findings "${_file} includes \"${_path}\", a header of the end-to-end tests")
      continue()
    endif()
    if(NOT _library_source)
      continue()
    endif()
    math(EXPR _edges "${_edges} + 1")
    layering_owner(${_path} _used)
    if(NOT _used)
      continue()  # not a header of the tree
    endif()
    string(LENGTH "${${_used}_FOLDER}/" _used_length)
    string(SUBSTRING "${_path}" ${_used_length} -1 _header)
    if(_header MATCHES "(^|/)testing/" AND NOT _used STREQUAL _module)
      list(APPEND _findings "${_file} includes \"${_path}\", a test helper")
    elseif(_used STREQUAL _module OR _used IN_LIST ${_module}_ALLOWED
           OR "${_used}/${_header}" IN_LIST ${_module}_ALLOWED)
      continue()
    else()
      list(APPEND _findings
        "${_file} includes \"${_path}\": ${_module} does not use ${_used} (test/modules.txt)")
    endif()
  endforeach()
  if(_library_source)
    math(EXPR _checked "${_checked} + 1")
  endif()
endforeach()

# --- The link lines ----------------------------------------------------------------
# LINKS has a line "<target>: <kind>:<library> ..." per target of the table;
# kind T is a target of this tree, X anything else (an imported target, a
# plain library name).
set(_target_module "")
foreach(_module IN LISTS _modules)
  foreach(_entry IN LISTS ${_module}_TARGETS)
    string(REGEX REPLACE "=.*" "" _target "${_entry}")
    set(_owner_of_${_target} ${_module})
    if(_entry MATCHES "=(.*)$")
      set(_offers_${_target} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
file(STRINGS ${LINKS} _link_lines)
if(NOT _link_lines)
  list(APPEND _findings "${LINKS} lists nothing: the link lines were not written")
endif()
set(_links 0)
foreach(_line IN LISTS _link_lines)
  string(REGEX MATCHALL "[^ ]+" _words "${_line}")
  list(POP_FRONT _words _target)
  string(REGEX REPLACE ":$" "" _target "${_target}")
  set(_module "${_owner_of_${_target}}")
  foreach(_word IN LISTS _words)
    if(_word STREQUAL "MISSING")
      list(APPEND _findings "${_target}, named in test/modules.txt, is no target")
      continue()
    endif()
    math(EXPR _links "${_links} + 1")
    string(REGEX REPLACE "^(.):(.*)$" "\\1" _kind "${_word}")
    string(REGEX REPLACE "^(.):(.*)$" "\\2" _lib "${_word}")
    if(_kind STREQUAL "X")
      if(NOT _lib IN_LIST ${_module}_ALLOWED)
        list(APPEND _findings "${_target} links ${_lib}: ${_module} does not use it (test/modules.txt)")
      endif()
      continue()
    endif()
    set(_used "${_owner_of_${_lib}}")
    if(NOT _used)
      list(APPEND _findings "${_target} links ${_lib}, which is no module's target (test/modules.txt)")
    elseif(_used STREQUAL _module OR _used IN_LIST ${_module}_ALLOWED)
      continue()
    elseif(DEFINED _offers_${_lib} AND "${_used}/${_offers_${_lib}}" IN_LIST ${_module}_ALLOWED)
      continue()
    else()
      list(APPEND _findings "${_target} links ${_lib}: ${_module} does not use ${_used} (test/modules.txt)")
    endif()
  endforeach()
endforeach()

if(_findings)
  list(JOIN _findings "\n" _text)
  message(FATAL_ERROR "layering broken:\n${_text}")
endif()
list(LENGTH _modules _module_count)
message(STATUS "layering: ${_module_count} modules; ${_edges} includes of ${_checked} sources and ${_links} links as the table allows")
