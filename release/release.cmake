# Settings of the release build (TELEMETRY_RELEASE, the release-linux-*
# presets with release/toolchain.cmake): an executable that needs of the
# system nothing but glibc's own libraries and libgcc_s, the same bytes from
# every build of one commit, and the packages (release/package.cmake).

# Every library found is a static archive, taken from the root the toolchain
# links against: SQLite, libfyaml, libutf8proc and whatever else the build
# finds with find_package or pkg-config. Which archives a root holds is the
# list in release/static-libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# libstdc++ is linked in; libgcc_s (the unwinder) stays shared: glibc's own
# libraries need it too, and the static unwinder asks for a newer glibc
# (_dl_find_object, 2.35). The archives' own needs come last on every link
# line. The symbols of the executable go (-s): it is what users run.
add_link_options(-static-libstdc++ -s)
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread -ldl -lm")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread -ldl -lm")

# No path of the build machine in the output: source, build and root paths
# (which __FILE__ and std::source_location would carry) are written relative.
add_compile_options(
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
  -ffile-prefix-map=${CMAKE_SYSROOT}/=/)

# libcurl's header comes from the build machine's libcurl4-openssl-dev: the
# program is built against the newest interface and asks the library loaded
# at run time what it knows (see plugin-runtime/http/internal/libcurl.h).
# The header folder is copied alone, so that no other header of the build
# machine joins the root's.
file(GLOB _curl_header_dirs /usr/include/*/curl /usr/include/curl)
list(FILTER _curl_header_dirs INCLUDE REGEX "/curl$")
if(NOT _curl_header_dirs)
  message(FATAL_ERROR "the release needs libcurl's header of the build machine (libcurl4-openssl-dev)")
endif()
list(GET _curl_header_dirs 0 _curl_header_dir)
file(COPY ${_curl_header_dir} DESTINATION ${CMAKE_BINARY_DIR}/libcurl-header)
set(CURL_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/libcurl-header)

# The oldest glibc the release runs on: the root's, the floor the packages
# depend on.
file(STRINGS ${CMAKE_SYSROOT}/usr/include/features.h _glibc_lines REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]")
string(REGEX REPLACE ".*__GLIBC__[ \t]+([0-9]+).*" "\\1" _glibc_major "${_glibc_lines}")
string(REGEX REPLACE ".*__GLIBC_MINOR__[ \t]+([0-9]+).*" "\\1" _glibc_minor "${_glibc_lines}")
set(TELEMETRY_RELEASE_GLIBC "${_glibc_major}.${_glibc_minor}")
