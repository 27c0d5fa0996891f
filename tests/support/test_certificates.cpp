#include "test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace plek::testing {
namespace {

Status Run(const std::string& command, const std::string& log) {
  const std::string line = command + " >>'" + log + "' 2>&1";
  if (std::system(line.c_str()) != 0)
    return Status::Error("failed: " + command + " (see " + log + ")");
  return Status();
}

}  // namespace

Status MakeTestCertificates(const std::string& dir, TestCertificates* certificates) {
  const std::string d = "'" + dir + "'";
  const std::string log = dir + "/openssl.log";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  {
    std::ofstream ext(dir + "/server.ext");
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
           "basicConstraints=CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
    if (!ext) return Status::Error("cannot write " + dir + "/server.ext");
  }
  const std::string commands[] = {
      "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
          "/ca.pem -days 2 -subj '/CN=plek test CA'"
          " -addext 'basicConstraints=critical,CA:TRUE'"
          " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
      "openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
          "/server.csr -subj '/CN=127.0.0.1'",
      "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
          "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/server.ext",
      "mkdir -p " + d + "/ca-dir && cp " + d + "/ca.pem " + d + "/ca-dir/ && openssl rehash " + d +
          "/ca-dir",
  };
  for (const std::string& command : commands) {
    if (Status s = Run(command, log); !s.ok()) return s;
  }
  certificates->ca_file = dir + "/ca.pem";
  certificates->ca_dir = dir + "/ca-dir";
  certificates->cert_file = dir + "/server.pem";
  certificates->key_file = dir + "/server.key";
  return Status();
}

}  // namespace plek::testing
