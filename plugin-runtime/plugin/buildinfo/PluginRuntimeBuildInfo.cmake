# The plugin's version and revision, compiled into a plugin built on the
# plugin runtime. Included by the runtime's own build and installed with its
# CMake package, so `find_package(PluginRuntime)` brings these functions.
#
#   add_executable(hello main.cpp)
#   target_link_libraries(hello PRIVATE PluginRuntime::plugin_runtime)
#   plugin_runtime_build_info(hello VERSION v1.0.0)   # REVISION: git, else 0000000
#
# The runtime library records only its own version; what `info` and
# `version` report about the plugin comes from here.

# plugin_runtime_source_revision(<out-var> <dir>)
# The 7-digit git revision of the checkout that holds <dir>, or "0000000"
# when <dir> is not in a git checkout or git is missing.
function(plugin_runtime_source_revision out_var dir)
  execute_process(
    COMMAND git rev-parse --short=7 HEAD
    WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR revision STREQUAL "")
    set(revision "0000000")
  endif()
  set(${out_var} "${revision}" PARENT_SCOPE)
endfunction()

# plugin_runtime_build_info(<target> VERSION <version> [REVISION <revision>])
# Compiles dral::buildinfo::Version and dral::buildinfo::SHA into <target> (the plugin's
# executable, or a library of it that the executable links). An empty or
# missing VERSION stays empty, and the descriptor check rejects it when the
# plugin starts. Without REVISION the revision is the git revision of the
# calling directory.
function(plugin_runtime_build_info target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;REVISION" "")
  # An empty value leaves arg_REVISION undefined, so whether REVISION was
  # given at all is read from the arguments: a given empty revision stays empty.
  if(NOT "REVISION" IN_LIST ARGN)
    plugin_runtime_source_revision(arg_REVISION "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "plugin_runtime_build_info(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_build.cpp")
  target_compile_definitions(${target} PRIVATE
    PLUGIN_VERSION="${arg_VERSION}"
    PLUGIN_BUILD_SHA="${arg_REVISION}")
endfunction()
