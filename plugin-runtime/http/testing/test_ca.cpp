#include "plugin-runtime/http/testing/test_ca.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>

#include "plugin-runtime/http/testing/internal/openssl.h"

namespace receiver {

using internal::Die;

struct TestCa::Keys {
  internal::PKey key;
  internal::Cert cert;
};

namespace {

internal::PKey NewKey() {
  internal::PKey key(EVP_EC_gen("P-256"));
  if (!key) Die("cannot generate a key");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  internal::Extension ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Die("cannot add extension " + value);
}

// A certificate for `key` valid from an hour ago for a week; without an
// issuer it is self-signed.
internal::Cert NewCertificate(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
  // Serial numbers only need to differ between the certificates of one run.
  static std::atomic<long> serial{1};
  internal::Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) || X509_set_pubkey(cert.get(), key) != 1) {
    Die("cannot fill in a certificate");
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) != 1) {
    Die("cannot set the subject");
  }
  X509* signer = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) Die("cannot set the issuer");
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) <= 0) Die("cannot sign a certificate");
}

std::string CertificatePem(X509* cert) {
  internal::Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) Die("cannot write a certificate");
  return internal::ReadBio(bio.get());
}

std::string KeyPem(EVP_PKEY* key) {
  internal::Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    Die("cannot write a key");
  }
  return internal::ReadBio(bio.get());
}

bool IsIpv4(const std::string& name) {
  in_addr addr;
  return inet_pton(AF_INET, name.c_str(), &addr) == 1;
}

}  // namespace

TestCa::TestCa(std::unique_ptr<Keys> keys) : keys_(std::move(keys)) {
  certificate_pem_ = CertificatePem(keys_->cert.get());
}

TestCa::~TestCa() = default;

std::unique_ptr<TestCa> TestCa::Create(const std::string& name) {
  auto keys = std::make_unique<Keys>();
  keys->key = NewKey();
  keys->cert = NewCertificate(keys->key.get(), name, nullptr);
  X509* cert = keys->cert.get();
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  Sign(cert, keys->key.get());
  return std::unique_ptr<TestCa>(new TestCa(std::move(keys)));
}

ServerIdentity TestCa::Issue(const std::vector<std::string>& names) const {
  if (names.empty()) Die("a server certificate needs at least one name");
  internal::PKey key = NewKey();
  internal::Cert cert = NewCertificate(key.get(), names.front(), keys_->cert.get());
  std::string alt_names;
  for (const std::string& name : names) {
    if (!alt_names.empty()) alt_names += ',';
    alt_names += (IsIpv4(name) ? "IP:" : "DNS:") + name;
  }
  AddExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), keys_->cert.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, alt_names);
  AddExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid:always");
  Sign(cert.get(), keys_->key.get());
  return ServerIdentity{CertificatePem(cert.get()), KeyPem(key.get())};
}

void TestCa::WriteCaFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << certificate_pem_;
  file.close();
  if (!file) Die("cannot write " + path);
}

}  // namespace receiver
