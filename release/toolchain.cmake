# The release's compilers: GCC 12 of the build machine, compiling and linking
# against an old Debian root (a sysroot made by scripts/release-root), so that
# the executable asks of the C library no more than that root's glibc offers
# and links the root's own static archives.
#
#   cmake --preset release-linux-arm64     (the preset sets both variables)
#   cmake -S . -B out --toolchain release/toolchain.cmake \
#     -DTELEMETRY_RELEASE_ARCH=amd64 -DTELEMETRY_RELEASE_ROOT=/path/to/root
set(CMAKE_SYSTEM_NAME Linux)
if(TELEMETRY_RELEASE_ARCH STREQUAL "amd64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(_release_triplet x86_64-linux-gnu)
elseif(TELEMETRY_RELEASE_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(_release_triplet aarch64-linux-gnu)
else()
  message(FATAL_ERROR "TELEMETRY_RELEASE_ARCH must be amd64 or arm64, not '${TELEMETRY_RELEASE_ARCH}'")
endif()
if(NOT EXISTS "${TELEMETRY_RELEASE_ROOT}/usr/include/features.h")
  message(FATAL_ERROR "TELEMETRY_RELEASE_ROOT '${TELEMETRY_RELEASE_ROOT}' is no build root (scripts/release-root)")
endif()
# Checks of the compiler see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELEMETRY_RELEASE_ARCH TELEMETRY_RELEASE_ROOT)

set(CMAKE_C_COMPILER ${_release_triplet}-gcc-12)
set(CMAKE_CXX_COMPILER ${_release_triplet}-g++-12)
set(CMAKE_SYSROOT ${TELEMETRY_RELEASE_ROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${_release_triplet})

# GCC searches its own installation's library folders (the build machine's
# glibc, the cross compiler's own libc6) before the sysroot's: start files
# (-B) and libraries (-L) are taken from the root first.
set(_release_libdir ${CMAKE_SYSROOT}/usr/lib/${_release_triplet})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${_release_libdir} -L${_release_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-B${_release_libdir} -L${_release_libdir}")

# Headers and libraries come from the root alone; programs from the machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${_release_triplet}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
