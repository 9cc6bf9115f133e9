#include "plugin-runtime/http/internal/libcurl.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"

namespace dral::http::internal {
namespace {

// The loaded library's own setopt, behind the stand-ins below.
decltype(&::curl_easy_setopt) real_setopt = nullptr;

// Passes an option on with the argument type its number says.
CURLcode Forward(CURL* curl, CURLoption option, va_list args) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return real_setopt(curl, option, va_arg(args, long));
  if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    return real_setopt(curl, option, va_arg(args, curl_off_t));
  return real_setopt(curl, option, va_arg(args, void*));
}

// A libcurl older than 7.85, which does not know the text form.
CURLcode SetoptBefore785(CURL* curl, CURLoption option, ...) {
  if (option == CURLOPT_PROTOCOLS_STR) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  const CURLcode code = Forward(curl, option, args);
  va_end(args);
  return code;
}

// A libcurl that knows neither form.
CURLcode SetoptWithoutProtocols(CURL* curl, CURLoption option, ...) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_PROTOCOLS) return CURLE_UNKNOWN_OPTION;
#pragma GCC diagnostic pop
  va_list args;
  va_start(args, option);
  const CURLcode code = Forward(curl, option, args);
  va_end(args);
  return code;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

class AllowOnlyHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = LoadLibcurl();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    lib_ = **loaded;
    real_setopt = lib_.easy_setopt;
    base::testing::WriteFile(file_, "not for an upload\n");
  }

  // What a transfer of `url` ends with, after `restrict` (if any) on a
  // fresh handle.
  CURLcode Fetch(const Libcurl& lib, const std::string& url, bool restrict, CURLcode* restricted = nullptr) {
    std::unique_ptr<CURL, decltype(Libcurl::easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
    if (restrict) {
      const CURLcode code = AllowOnlyHttp(lib, curl.get());
      if (restricted) *restricted = code;
    }
    lib.easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    lib.easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    lib.easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    return lib.easy_perform(curl.get());
  }

  Libcurl lib_{};
  base::testing::ScratchDir dir_;
  const std::string file_ = dir_.path() + "/secret";
};

TEST_F(AllowOnlyHttpTest, OtherSchemesAreRefusedWithEitherOption) {
  // Without the restriction the library would read a local file.
  ASSERT_EQ(Fetch(lib_, "file://" + file_, false), CURLE_OK);

  Libcurl before_785 = lib_;
  before_785.easy_setopt = SetoptBefore785;
  for (const Libcurl* lib : {&lib_, &before_785}) {
    const bool old = lib == &before_785;
    CURLcode restricted = CURLE_FAILED_INIT;
    EXPECT_EQ(Fetch(*lib, "file://" + file_, true, &restricted), CURLE_UNSUPPORTED_PROTOCOL) << old;
    EXPECT_EQ(restricted, CURLE_OK) << old;
    // http itself is still allowed: nothing listens there, which is a
    // connection failure, not a refused scheme.
    EXPECT_EQ(Fetch(*lib, "http://127.0.0.1:1/", true), CURLE_COULDNT_CONNECT) << old;
  }
}

TEST_F(AllowOnlyHttpTest, ALibcurlThatKnowsNeitherOptionFailsTheSetup) {
  Libcurl lib = lib_;
  lib.easy_setopt = SetoptWithoutProtocols;
  std::unique_ptr<CURL, decltype(Libcurl::easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
  EXPECT_EQ(AllowOnlyHttp(lib, curl.get()), CURLE_UNKNOWN_OPTION);
}

// The parser's failure reads the same with every libcurl that has its text,
// and names the code with one that has none (before 7.80).
TEST(UrlErrorTextTest, LibcurlsTextOrTheCodesNumber) {
  auto loaded = LoadLibcurl();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  Libcurl lib = **loaded;
  ASSERT_NE(lib.url_strerror, nullptr);
  EXPECT_EQ(UrlErrorText(lib, CURLUE_BAD_SCHEME), lib.url_strerror(CURLUE_BAD_SCHEME));
  lib.url_strerror = nullptr;
  EXPECT_EQ(UrlErrorText(lib, CURLUE_BAD_SCHEME), "URL error " + std::to_string(CURLUE_BAD_SCHEME));
}

}  // namespace
}  // namespace dral::http::internal
