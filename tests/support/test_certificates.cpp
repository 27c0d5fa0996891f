/*
 * Builds a throwaway CA and server certificates by running openssl through the shell.
 * MakeTestCertificates creates the CA and its hashed directory, fills in the CA paths, then calls
 * SignServerCertificate, which needs those paths, for the default server. Each step stops at the
 * first failing command.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace plek::testing {
namespace {

// -nodes leaves the private keys unencrypted, so no command stops to ask for a passphrase.
const char kCurve[] = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Appends both output streams to the log, so the output of earlier commands survives. Any non-zero
// result from system() counts as failure.
Status Run(const std::string& command, const std::string& log) {
  const std::string line = command + " >>'" + log + "' 2>&1";
  if (std::system(line.c_str()) != 0)
    return Status::Error("failed: " + command + " (see " + log + ")");
  return Status();
}

}  // namespace

Status MakeTestCertificates(const std::string& dir, TestCertificates* certificates) {
  // Quoted for the shell, so the directory may hold spaces but no single quote.
  const std::string d = "'" + dir + "'";
  const std::string log = dir + "/openssl.log";
  const std::string commands[] = {
      "openssl req -x509" + std::string(kCurve) + " -keyout " + d + "/ca.key -out " + d +
          "/ca.pem -days 2 -subj '/CN=plek test CA'"
          " -addext 'basicConstraints=critical,CA:TRUE'"
          " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
      "mkdir -p " + d + "/ca-dir && cp " + d + "/ca.pem " + d + "/ca-dir/ && openssl rehash " + d +
          "/ca-dir",
  };
  for (const std::string& command : commands) {
    if (Status s = Run(command, log); !s.ok()) return s;
  }
  // Filled in only after the CA commands succeed, and before the signing call below reads them.
  certificates->dir = dir;
  certificates->ca_file = dir + "/ca.pem";
  certificates->ca_key_file = dir + "/ca.key";
  certificates->ca_dir = dir + "/ca-dir";
  return SignServerCertificate(*certificates, "127.0.0.1", "IP:127.0.0.1,DNS:localhost",
                               &certificates->cert_file, &certificates->key_file);
}

Status SignServerCertificate(const TestCertificates& ca, const std::string& name,
                             const std::string& subject_alt_names, std::string* cert_file,
                             std::string* key_file) {
  const std::string base = ca.dir + "/" + name;
  const std::string log = ca.dir + "/openssl.log";
  {
    // The inner scope closes the stream, so the extensions are on file before openssl reads them.
    std::ofstream ext(base + ".ext");
    ext << "subjectAltName=" << subject_alt_names
        << "\n"
           "basicConstraints=CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
    if (!ext) return Status::Error("cannot write " + base + ".ext");
  }
  const std::string b = "'" + base + "'";
  // The first command makes a key and a signing request, the second signs that request with the
  // CA's key. -CAcreateserial creates the CA's serial number file when there is none yet.
  const std::string commands[] = {
      "openssl req" + std::string(kCurve) + " -keyout " + b + ".key -out " + b +
          ".csr -subj '/CN=" + name + "'",
      "openssl x509 -req -in " + b + ".csr -CA '" + ca.ca_file + "' -CAkey '" + ca.ca_key_file +
          "' -CAcreateserial -out " + b + ".pem -days 2 -extfile " + b + ".ext",
  };
  for (const std::string& command : commands) {
    if (Status s = Run(command, log); !s.ok()) return s;
  }
  *cert_file = base + ".pem";
  *key_file = base + ".key";
  return Status();
}

}  // namespace plek::testing
