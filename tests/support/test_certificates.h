// Throwaway TLS material for tests: a private CA and server certificates it signed, made with the
// openssl command at test time.
//
// No thread rules beyond the file system's.
#pragma once

#include <string>

#include "base/status.h"

namespace plek::testing {

struct TestCertificates {
  std::string dir;          // Where the files are.
  std::string ca_file;      // The CA certificate, PEM: a bundle for SSL_CERT_FILE.
  std::string ca_key_file;  // Its private key.
  std::string ca_dir;       // A hashed directory holding it: for SSL_CERT_DIR.
  std::string cert_file;    // Server certificate for 127.0.0.1 and localhost, signed by the CA.
  std::string key_file;     // Its private key, PEM.
};

// Writes the files into the existing directory `dir`. Fails when openssl does; its output is in
// `dir`/openssl.log.
Status MakeTestCertificates(const std::string& dir, TestCertificates* certificates);

// Writes `name`.pem and `name`.key into the CA's directory: a server certificate for
// `subject_alt_names` (openssl's form, e.g. "DNS:other.example,IP:127.0.0.2"), its common name
// `name`, signed by the CA of `ca`.
Status SignServerCertificate(const TestCertificates& ca, const std::string& name,
                             const std::string& subject_alt_names, std::string* cert_file,
                             std::string* key_file);

}  // namespace plek::testing
