/*
 * Settles both answers at compile time, the version from a macro the build must define, the
 * architecture from the compiler's target macros.
 */
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"

#ifndef PLUGIN_RUNTIME_VERSION
#error "PLUGIN_RUNTIME_VERSION must be defined by the build"
#endif

namespace dral::buildinfo {

std::string_view PluginRuntimeVersion() { return PLUGIN_RUNTIME_VERSION; }

std::string_view Arch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  // A 32-bit x86 build reports this even on a 64-bit machine.
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  // Must precede the plain __powerpc64__ test, which little-endian targets also satisfy.
  return "ppc64le";
#elif defined(__powerpc64__)
  return "ppc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loong64";
#elif defined(__mips64)
  return "mips64";
#else
  return "unknown";
#endif
}

}  // namespace dral::buildinfo
