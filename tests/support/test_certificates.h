// Throwaway TLS material for tests: a private CA and a server certificate it signed, made with the
// openssl command at test time.
//
// No thread rules beyond the file system's.
#pragma once

#include <string>

#include "base/status.h"

namespace plek::testing {

struct TestCertificates {
  std::string ca_file;    // The CA certificate, PEM: a bundle for SSL_CERT_FILE.
  std::string ca_dir;     // A hashed directory holding it: for SSL_CERT_DIR.
  std::string cert_file;  // Server certificate for 127.0.0.1 and localhost, signed by the CA.
  std::string key_file;   // Its private key, PEM.
};

// Writes the files into the existing directory `dir`. Fails when openssl does; its output is in
// `dir`/openssl.log.
Status MakeTestCertificates(const std::string& dir, TestCertificates* certificates);

}  // namespace plek::testing
