#include "plugin-runtime/http/internal/trust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin-runtime/base/testing/scratch.h"

namespace dral::http::internal {
namespace {

using base::testing::ScratchDir;
using base::testing::WriteFile;

TEST(Trust, HashLinksAreWhatOpenSslLooksUp) {
  struct Case {
    std::vector<std::string> names;  // files in the directory
    bool hashed;
  };
  const Case cases[] = {
      {{}, false},
      {{"ca-certificates.crt", "Some_Root_CA.pem"}, false},
      {{"ca-certificates.crt", "5ad8a5d6.0"}, true},
      {{"5AD8A5D6.12"}, true},
      {{"5ad8a5d6.r0"}, false},  // a revocation list, no authority
      {{"5ad8a5d6."}, false},
      {{"5ad8a5d.0", "5ad8a5d6x0", "5ad8a5g6.0", "5ad8a5d6.0x"}, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& name : c.names) WriteFile(dir.path() + "/" + name, "");
    EXPECT_EQ(HoldsHashLinks(dir.path()), c.hashed) << testing::PrintToString(c.names);
  }
  EXPECT_FALSE(HoldsHashLinks(""));
  EXPECT_FALSE(HoldsHashLinks("/nonexistent/certs"));
}

TEST(Trust, TheDirectoryAloneOnlyWithoutANamedBundle) {
  ScratchDir hashed;
  WriteFile(hashed.path() + "/5ad8a5d6.0", "");
  ScratchDir plain;
  WriteFile(plain.path() + "/ca.pem", "");
  struct Case {
    std::string ca_file, ca_dir, default_dir;
    std::string lookup_dir;
  };
  const Case cases[] = {
      {"", "", hashed.path(), hashed.path()},            // the system's directory
      {"", "", plain.path(), ""},                        // no hash links: the bundle as usual
      {"", "", "", ""},                                  // libcurl names no directory
      {"", hashed.path(), plain.path(), hashed.path()},  // SSL_CERT_DIR replaces the default
      {"", plain.path(), hashed.path(), ""},
      {"/x/ca.pem", "", hashed.path(), ""},  // SSL_CERT_FILE: read as always
      {"/x/ca.pem", hashed.path(), hashed.path(), ""},
  };
  for (const Case& c : cases) {
    const Trust trust = ChooseTrust(c.ca_file, c.ca_dir, c.default_dir);
    EXPECT_EQ(trust.lookup_dir, c.lookup_dir) << c.ca_file << " " << c.ca_dir << " " << c.default_dir;
    EXPECT_EQ(trust.ca_file, c.ca_file);
    EXPECT_EQ(trust.ca_dir, c.ca_dir);
  }
}

}  // namespace
}  // namespace dral::http::internal
