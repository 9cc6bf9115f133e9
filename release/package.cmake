# The release's Debian packages, made by `cpack -G DEB` in a release build
# (scripts/release runs it):
#   telemetry_<version>_<arch>.deb                the install component `plugin`:
#                                                 the executable, for users
#   dral-plugin-runtime-dev_<version>_<arch>.deb  the component `sdk`: the plugin
#                                                 runtime for plugin authors
# The tarball and the checksums are scripts/release's.

# The glibc functions that GCC 12's libstdc++ asks for beyond the root's
# glibc (see the file).
target_sources(telemetry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/glibc_compat.c)

string(REGEX REPLACE "^v" "" _package_version "${TELEMETRY_VERSION}")
if(NOT _package_version MATCHES "^[0-9]")
  message(FATAL_ERROR "a release needs a version (TELEMETRY_VERSION is '${TELEMETRY_VERSION}')")
endif()

set(CPACK_PACKAGE_NAME telemetry)
set(CPACK_PACKAGE_VERSION ${_package_version})
set(CPACK_PACKAGE_VENDOR "The telemetry plugin developers")
set(CPACK_PACKAGE_CONTACT "The telemetry plugin developers <telemetry@dral.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL plugin sdk)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TELEMETRY_RELEASE_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are named here, not found by dpkg-shlibdeps, which would
# read the build machine's libraries instead of the root's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME telemetry)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION utils)
# libcurl is loaded only for an upload, but an upload is the plugin's job.
# Ubuntu 24.04 renamed the package libcurl4t64.
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "libc6 (>= ${TELEMETRY_RELEASE_GLIBC}), libgcc-s1, libcurl4 | libcurl4t64")
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "Telemetry for DRAL Workload CLI
The telemetry plugin of the dral command-line tool. It reports and records
whether the user takes part in the Customer Experience Improvement Program
(dral telemetry cli-usage-analytics status, update --opt-in or --opt-out),
and, for a user who opted in, uploads the operations that dral recorded in
its local SQLite usage database to the telemetry collection service over
HTTPS, deleting them once the service has accepted them (collect).
The executable is self-contained; libcurl is loaded for an upload only.")

set(CPACK_DEBIAN_SDK_PACKAGE_NAME dral-plugin-runtime-dev)
# What a plugin built on the runtime compiles and links with.
set(CPACK_DEBIAN_SDK_PACKAGE_DEPENDS "g++-12 | g++ (>= 4:12), libfyaml-dev, libutf8proc-dev, libcurl4-openssl-dev | libcurl-dev, pkg-config")
set(CPACK_COMPONENT_SDK_DESCRIPTION "Plugin runtime of the dral command-line tool (C++23)
The runtime that every plugin of the dral command-line tool shares: the
plugin object and its standard commands, the command-line framework, the
levelled logger, access to the shared client configuration, the output
writer of tables, JSON and YAML, and an HTTP client. Static libraries,
headers, a CMake package (find_package(PluginRuntime)), pkg-config files,
the in-process test harness for plugins and the host tool's word list that
the lint command checks against.")

include(CPack)
