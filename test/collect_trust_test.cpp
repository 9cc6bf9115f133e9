// collect against the system's trust store: which authorities it trusts and
// what it reads to find them. Each run gets a trust store of its own: the
// test's directory and bundle are bind-mounted, in a private mount namespace,
// over the CA directory and the CA bundle that the loaded libcurl uses by
// default, so that the program finds them where it finds the system's.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test/support/collect_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The default CA directory and bundle of libcurl (the library the program
// loads), "" where it has none.
struct CurlDefaults {
  std::string directory;
  std::string bundle;
};

CurlDefaults DefaultsOfLibcurl() {
  CurlDefaults defaults;
  CURL* curl = curl_easy_init();
  if (!curl) return defaults;
  char* text = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &text) == CURLE_OK && text) defaults.directory = text;
  text = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &text) == CURLE_OK && text) defaults.bundle = text;
  curl_easy_cleanup(curl);
  return defaults;
}

class CollectTrustTest : public e2e::CollectFixture {
 protected:
  void SetUp() override {
    CollectFixture::SetUp();
    if (defaults_.directory.empty() || defaults_.bundle.empty()) {
      GTEST_SKIP() << "libcurl names no default CA directory and bundle";
    }
    unshare_ = {"-m", "--propagation", "private"};
    if (::geteuid() != 0) unshare_.insert(unshare_.begin(), "-r");
    std::vector<std::string> probe = unshare_;
    probe.insert(probe.end(), {"--", "/bin/true"});
    const e2e::Run allowed = e2e::RunProgram("/usr/bin/unshare", probe, {});
    if (allowed.exit_code != 0) GTEST_SKIP() << "mount namespaces are not allowed here: " << allowed.err;
    db_.Exec("CREATE TABLE dral_cli_operations(command TEXT); INSERT INTO dral_cli_operations VALUES ('dral login')");
  }

  // A directory of the authorities' certificates, one file each, with hash
  // links when `hashed`, as the system's is.
  std::string Directory(const std::string& name, const std::vector<const receiver::TestCa*>& cas, bool hashed) {
    const std::string directory = home_.path() + "/" + name;
    e2e::WriteFile(directory + "/README", "not a certificate\n");
    for (size_t i = 0; i < cas.size(); ++i) {
      e2e::WriteFile(directory + "/authority-" + std::to_string(i) + ".pem", cas[i]->certificate_pem());
    }
    if (hashed) {
      const e2e::Run rehash = e2e::RunProgram("/usr/bin/openssl", {"rehash", directory}, {});
      EXPECT_EQ(rehash.exit_code, 0) << rehash.err;
    }
    return directory;
  }

  // A bundle of the authorities' certificates, one after the other.
  std::string Bundle(const std::string& name, const std::vector<const receiver::TestCa*>& cas) {
    std::string pems;
    for (const receiver::TestCa* ca : cas) pems += ca->certificate_pem();
    const std::string path = home_.path() + "/" + name;
    e2e::WriteFile(path, pems);
    return path;
  }

  // collect at verbosity 4 with `directory` and `bundle` in place of the
  // system's, and `env` added to HOME and the proxy (no SSL_CERT_FILE unless
  // `env` names it). Exit status 77: the mounts were refused.
  e2e::Run CollectWithSystemStore(const std::string& directory, const std::string& bundle, const e2e::Env& env = {}) {
    std::vector<std::string> args = unshare_;
    // The bundle's mount point is made inside the mounted directory when it
    // lies there (Debian's does), so that nothing outside the scratch
    // directory is written.
    args.insert(args.end(), {"--", "/bin/sh", "-c",
                             "mount --bind \"$1\" \"$0\" || exit 77\n"
                             "[ -e \"$2\" ] || : > \"$2\" || exit 77\n"
                             "mount --bind \"$3\" \"$2\" || exit 77\n"
                             "shift 3; exec \"$@\"",
                             defaults_.directory, directory, defaults_.bundle, bundle, TELEMETRY_BIN,
                             "cli-usage-analytics", "collect", "--verbose", "4"});
    e2e::Env full = {{"HOME", home_.path()}, {"HTTPS_PROXY", proxy_.url()}};
    for (const auto& [name, value] : env) full[name] = value;
    return e2e::RunProgram("/usr/bin/unshare", args, full, "", std::chrono::seconds(30));
  }

  const CurlDefaults defaults_ = DefaultsOfLibcurl();
  std::vector<std::string> unshare_;
  // Two authorities that issued nothing the receiver serves.
  std::unique_ptr<receiver::TestCa> stranger_ = receiver::TestCa::Create("a stranger");
  std::unique_ptr<receiver::TestCa> other_ = receiver::TestCa::Create("another stranger");
};

// Where the receiver's authority stands decides: in the hashed directory, in
// the bundle, or in neither. The bundle is read only when the directory alone
// does not verify the receiver: a bundle that holds no certificate at all
// stops nothing the directory verifies.
TEST_F(CollectTrustTest, TheAuthorityInTheDirectoryOrTheBundle) {
  struct Case {
    const char* name;
    std::vector<const receiver::TestCa*> directory;
    bool hashed;
    std::vector<const receiver::TestCa*> bundle;
    bool bundle_is_text;  // the bundle holds no certificate, only text
    bool accepted;
    std::vector<const receiver::TestCa*> cert_dir = {};  // SSL_CERT_DIR, hashed, when not empty
  };
  const receiver::TestCa* ca = ca_.get();
  const receiver::TestCa* stranger = stranger_.get();
  const receiver::TestCa* other = other_.get();
  const Case cases[] = {
      {"in the directory only", {stranger, ca}, true, {other}, false, true},
      {"in the directory, the bundle only text", {ca}, true, {}, true, true},
      {"in the bundle only", {stranger}, true, {other, ca}, false, true},
      {"in the bundle, the directory without hash links", {ca}, false, {ca}, false, true},
      {"in neither", {stranger}, true, {other}, false, false},
      // SSL_CERT_DIR takes the system directory's place, lookup and all.
      {"in SSL_CERT_DIR, the bundle only text", {stranger}, true, {}, true, true, {ca}},
      {"in neither SSL_CERT_DIR nor the bundle, only in the system directory",
       {ca},
       true,
       {other},
       false,
       false,
       {stranger}},
  };
  int run_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(run_number++);
    const std::string directory = Directory("certs-" + tag, c.directory, c.hashed);
    const std::string bundle = c.bundle_is_text ? home_.path() + "/bundle-" + tag : Bundle("bundle-" + tag, c.bundle);
    if (c.bundle_is_text) e2e::WriteFile(bundle, "no certificates here\n");
    db_.Exec("INSERT INTO dral_cli_operations VALUES ('dral version')");
    const size_t before = receiver_.requests().size();
    e2e::Env env;
    if (!c.cert_dir.empty()) env["SSL_CERT_DIR"] = Directory("cert-dir-" + tag, c.cert_dir, true);
    const e2e::Run run = CollectWithSystemStore(directory, bundle, env);
    if (run.exit_code == 77) GTEST_SKIP() << "bind mounts are not allowed here: " << run.err;
    if (c.accepted) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(receiver_.requests().size(), before + 1);
      EXPECT_EQ(db_.Count(), 0u);
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_THAT(run.err, HasSubstr("SSL certificate problem: unable to get local issuer certificate"));
      EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
      EXPECT_EQ(receiver_.requests().size(), before);
      EXPECT_NE(db_.Count(), 0u);
      // Word for word what the bundle and the directory together answer,
      // which is what the program said before it looked up the directory.
      const std::string usual_dir = env.contains("SSL_CERT_DIR") ? env["SSL_CERT_DIR"] : directory;
      const e2e::Run usual =
          CollectWithSystemStore(directory, bundle, {{"SSL_CERT_FILE", bundle}, {"SSL_CERT_DIR", usual_dir}});
      EXPECT_EQ(usual.exit_code, 1);
      EXPECT_EQ(run.err, usual.err);
    }
  }
}

// A bundle named by SSL_CERT_FILE is read as it always was, before any
// lookup, beside the system's directory: an authority in either counts,
// and a bundle that cannot be read fails the run even when the directory
// holds the authority.
TEST_F(CollectTrustTest, ABundleNamedBySslCertFileIsReadAsAlways) {
  const std::string system_directory = Directory("system-certs", {stranger_.get()}, true);
  const std::string system_bundle = Bundle("system-bundle.crt", {other_.get()});

  const e2e::Run named =
      CollectWithSystemStore(system_directory, system_bundle, {{"SSL_CERT_FILE", home_.path() + "/ca.pem"}});
  if (named.exit_code == 77) GTEST_SKIP() << "bind mounts are not allowed here: " << named.err;
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(receiver_.requests().size(), 1u);
  EXPECT_EQ(db_.Count(), 0u);

  db_.Exec("INSERT INTO dral_cli_operations VALUES ('dral version')");
  const std::string hashed_with_ca = Directory("system-certs-with-ca", {ca_.get()}, true);
  e2e::WriteFile(home_.path() + "/text.pem", "no certificates here\n");
  const e2e::Run unreadable =
      CollectWithSystemStore(hashed_with_ca, system_bundle, {{"SSL_CERT_FILE", home_.path() + "/text.pem"}});
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_THAT(unreadable.err, HasSubstr("error setting certificate"));
  EXPECT_EQ(receiver_.requests().size(), 1u);
  EXPECT_EQ(db_.Count(), 1u);
}

}  // namespace
