// test_ca: a throw-away certificate authority for the loopback receiver.
//
// Everything is generated in memory when the test starts (P-256 keys,
// SHA-256 signatures); nothing is read from or written to the system's trust
// store. The program under test trusts the authority only because the test
// points SSL_CERT_FILE at the file written by WriteCaFile.
//
//   std::unique_ptr<receiver::TestCa> ca = receiver::TestCa::Create();
//   receiver::ServerIdentity id = ca->Issue({"127.0.0.1", "localhost", "lumbrook.example"});
//   ca->WriteCaFile(scratch.path() + "/ca.pem");
//   receiver::Receiver r(id);            // serves TLS with the issued certificate
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace receiver {

// A server certificate with its private key, both PEM encoded.
struct ServerIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCa {
 public:
  // A new self-signed authority; `name` goes into its subject. Like every
  // operation here it aborts on a library failure: a broken fixture is no
  // test.
  static std::unique_ptr<TestCa> Create(const std::string& name = "telemetry test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // A server certificate for the given names. Names that read as IPv4
  // addresses become IP entries, everything else DNS entries.
  ServerIdentity Issue(const std::vector<std::string>& names) const;

  const std::string& certificate_pem() const { return certificate_pem_; }
  void WriteCaFile(const std::string& path) const;

 private:
  struct Keys;
  explicit TestCa(std::unique_ptr<Keys> keys);

  std::unique_ptr<Keys> keys_;
  std::string certificate_pem_;
};

}  // namespace receiver
