// libcurl, loaded by its soname when the first exchange needs it instead of
// being linked into the executable. Linked, it would bring TLS, HTTP/2,
// Kerberos, LDAP and some thirty other shared libraries into every start of
// the program, although most runs never send anything.
//
//   auto lib = internal::LoadLibcurl();
//   if (!lib) return ...;              // the loader's message
//   CURL* handle = (*lib)->easy_init();
//
// The header <curl/curl.h> still gives the types, the constants and, through
// decltype, the exact type of every entry point; only the link is gone.
#pragma once

#include <curl/curl.h>

#include <string>

#include "plugin-runtime/errors/errors.h"

namespace dral::http::internal {

// The entry points the client calls, named after libcurl's functions without
// their "curl_" prefix.
struct Libcurl {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  // libcurl 7.80 and later; null in an older one (Debian 11 has 7.74):
  // UrlErrorText then names the code.
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_version_info) version_info;
};

// "libcurl.so.4", loaded and globally initialised once per process, on the
// first call; later calls give the same table, or the same failure: the
// loader's message when the library or one of its entry points cannot be
// found. Safe to call from several threads. The library stays loaded until
// the process ends.
errors::Result<const Libcurl*> LoadLibcurl();

// libcurl's text for a failure of its URL parser, "Bad scheme"; from a
// libcurl without curl_url_strerror, "URL error 4" (the code's number).
std::string UrlErrorText(const Libcurl& lib, CURLUcode code);

// Lets the handle speak http and https only, whatever a URL or a proxy
// setting names. CURLOPT_PROTOCOLS_STR where libcurl knows it (7.85 and
// later); an older one refuses that option as unknown, and is given the same
// set through CURLOPT_PROTOCOLS, the bitmask option that the text one
// replaced. Returns libcurl's answer to the option that took effect, or to
// the bitmask when both were refused.
CURLcode AllowOnlyHttp(const Libcurl& lib, CURL* curl);

}  // namespace dral::http::internal
