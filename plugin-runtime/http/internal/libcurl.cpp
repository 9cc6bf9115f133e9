#include "plugin-runtime/http/internal/libcurl.h"

#include <dlfcn.h>

#include <string>

namespace dral::http::internal {

namespace {

// The soname, not a path: the dynamic loader finds the library the same way
// it would have found a linked one.
constexpr char kSoname[] = "libcurl.so.4";

std::string LoaderMessage(const std::string& otherwise) {
  const char* message = ::dlerror();
  return message ? message : otherwise;
}

// Points `entry` at the library's function `name`; the loader's message when
// there is none.
template <typename Function>
errors::Status Find(void* library, const char* name, Function& entry) {
  ::dlerror();  // clears an earlier message
  void* symbol = ::dlsym(library, name);
  if (!symbol) return errors::New(LoaderMessage(std::string(kSoname) + ": undefined symbol: " + name));
  entry = reinterpret_cast<Function>(symbol);
  return {};
}

errors::Result<Libcurl> Load() {
  // RTLD_NOW: a library with missing dependencies fails here rather than in
  // the middle of an exchange. RTLD_LOCAL: its symbols stay its own.
  // The handle is never closed: a name lookup that the deadline abandoned
  // may still run libcurl's code on a thread of its own until the process
  // ends.
  void* library = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return errors::New(LoaderMessage(std::string(kSoname) + ": cannot be loaded"));

  Libcurl lib{};
  decltype(&::curl_global_init) global_init = nullptr;
  errors::Status found;
  // Every member is looked up under libcurl's own name for it.
#define TELEMETRY_FIND_CURL(member) \
  if (found) found = Find(library, "curl_" #member, lib.member)
  TELEMETRY_FIND_CURL(easy_init);
  TELEMETRY_FIND_CURL(easy_cleanup);
  TELEMETRY_FIND_CURL(easy_reset);
  TELEMETRY_FIND_CURL(easy_setopt);
  TELEMETRY_FIND_CURL(easy_perform);
  TELEMETRY_FIND_CURL(easy_getinfo);
  TELEMETRY_FIND_CURL(easy_strerror);
  TELEMETRY_FIND_CURL(url);
  TELEMETRY_FIND_CURL(url_cleanup);
  TELEMETRY_FIND_CURL(url_set);
  TELEMETRY_FIND_CURL(url_get);
  TELEMETRY_FIND_CURL(free);
  TELEMETRY_FIND_CURL(slist_append);
  TELEMETRY_FIND_CURL(slist_free_all);
  TELEMETRY_FIND_CURL(version_info);
#undef TELEMETRY_FIND_CURL
  if (found) found = Find(library, "curl_global_init", global_init);
  if (!found) return found.error();
  // The one entry point that may be missing: everything else dates from
  // 7.62 (the URL parser), the oldest libcurl the client works with.
  lib.url_strerror = reinterpret_cast<decltype(lib.url_strerror)>(::dlsym(library, "curl_url_strerror"));

  // libcurl wants one global initialisation before any handle exists; its
  // state lives until the process ends.
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return errors::New(std::string(kSoname) + ": initialisation failed: " + lib.easy_strerror(code));
  }
  return lib;
}

}  // namespace

errors::Result<const Libcurl*> LoadLibcurl() {
  // Initialised exactly once, even when several threads ask at the same time.
  static const errors::Result<Libcurl> loaded = Load();
  if (!loaded) return loaded.error();
  return &*loaded;
}

std::string UrlErrorText(const Libcurl& lib, CURLUcode code) {
  if (lib.url_strerror) return lib.url_strerror(code);
  return "URL error " + std::to_string(static_cast<int>(code));
}

CURLcode AllowOnlyHttp(const Libcurl& lib, CURL* curl) {
  const CURLcode code = lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (code != CURLE_UNKNOWN_OPTION) return code;
    // Deprecated since 7.85, and the only form before it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return lib.easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

}  // namespace dral::http::internal
