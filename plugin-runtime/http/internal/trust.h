// trust: which certificate authorities an exchange verifies against, and in
// what order it tries them.
//
//   internal::Trust trust = internal::ChooseTrust(std::string(base::GetEnvOrEmpty("SSL_CERT_FILE")),
//                                                 std::string(base::GetEnvOrEmpty("SSL_CERT_DIR")), default_dir);
//   if (!trust.lookup_dir.empty()) ...   // first verify against that directory alone
//
// OpenSSL reads a bundle whole, every authority in it parsed, to find the one
// that issued the peer's certificate: for a system bundle of some 150
// authorities that is most of a short run's time. A directory of hash links
// (names like "5ad8a5d6.0", made by `openssl rehash` or c_rehash) is looked
// up instead: only the issuer's file is read. So when the user names no
// bundle and the directory holds hash links, an exchange first verifies
// against the directory alone, and repeats with the usual settings (bundle
// and directory) only when that verification fails. Every authority the
// directory holds is one the usual settings trust as well, and the repeat
// gives the usual settings' answer: the set of trusted authorities is the
// same either way, and so is every certificate error.
#pragma once

#include <string>

namespace dral::http::internal {

struct Trust {
  std::string ca_file;     // SSL_CERT_FILE, "" for libcurl's default bundle
  std::string ca_dir;      // SSL_CERT_DIR, "" for libcurl's default directory
  std::string lookup_dir;  // the directory to try alone first; "" for none
};

// `default_dir`: the CA directory the loaded libcurl uses by default ("" when
// it has none or does not say). A bundle named by the user is read as it
// always was: no lookup first.
Trust ChooseTrust(std::string ca_file, std::string ca_dir, const std::string& default_dir);

// Whether the directory holds at least one certificate hash link, a name of
// eight hexadecimal digits, a point and a decimal number ("5ad8a5d6.0"),
// which is what OpenSSL looks an issuer up by. False when it cannot be read.
bool HoldsHashLinks(const std::string& directory);

}  // namespace dral::http::internal
