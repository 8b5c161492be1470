// Certificates for the TLS tests, made at test time with the openssl
// command-line tool in a folder of the build tree: a CA; a server
// certificate for localhost and 127.0.0.1; a client certificate (PEM, and
// PKCS#12 for SChannel); and the bad ones: an expired server certificate,
// one from another CA, one for another name, and client certificates that
// are expired or from another CA. Keys are RSA 2048 and readable by their
// owner only.
#ifndef SORVANE_TESTS_ENGINES_TLS_SUPPORT_H
#define SORVANE_TESTS_ENGINES_TLS_SUPPORT_H

#include <string>

#include "engines/engine_support.h"

namespace engine_test {

struct Certificates {
  std::string folder;
  std::string path(const std::string& name) const { return folder + "/" + name; }
  // PEM certificate and key of a pair made by make(): name.pem, name.key.
  std::string pem(const std::string& name) const { return path(name + ".pem"); }
  std::string key(const std::string& name) const { return path(name + ".key"); }
  std::string p12(const std::string& name) const { return path(name + ".p12"); }
  // The CA certificate, and a folder of it with hashed links (syslog-ng's
  // ca-dir).
  std::string ca() const { return pem("ca"); }
  std::string caDir() const { return path("ca.d"); }
};

// Makes every certificate into folder; false (with what openssl said in
// folder/openssl.out) when a step failed.
inline bool makeCertificates(const std::string& folder, Certificates* out) {
  out->folder = folder;
  const std::string log = " >>'" + folder + "/openssl.out' 2>&1";
  const std::string in = "cd '" + folder + "' && ";
  // A self-signed authority.
  const auto authority = [&](const std::string& name, const std::string& subject) {
    return in + "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj '/CN=" +
           subject + "' -keyout " + name + ".key -out " + name +
           ".pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign" +
           log;
  };
  // A certificate issued by ca for the given subject alternative names.
  const auto issue = [&](const std::string& name, const std::string& ca, const std::string& cn,
                         const std::string& san, const std::string& usage, int days) {
    return in + "openssl req -newkey rsa:2048 -nodes -subj '/CN=" + cn + "' -keyout " + name +
           ".key -out " + name + ".csr" + log + " && printf '" +
           (san.empty() ? std::string() : "subjectAltName=" + san + "\\n") +
           "extendedKeyUsage=" + usage + "\\nbasicConstraints=CA:FALSE\\n' >" + name +
           ".ext && openssl x509 -req -sha256 -in " + name + ".csr -CA " + ca + ".pem -CAkey " +
           ca + ".key -CAcreateserial -days " + std::to_string(days) + " -extfile " + name +
           ".ext -out " + name + ".pem" + log;
  };
  const std::string p12 = " -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1";
  const std::string steps[] = {
      authority("ca", "sorvane test CA"),
      authority("otherca", "another test CA"),
      issue("server", "ca", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth", 30),
      issue("expired", "ca", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth", -1),
      issue("otherca-server", "otherca", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth",
            30),
      issue("wrongname", "ca", "other.example.net", "DNS:other.example.net", "serverAuth", 30),
      issue("client", "ca", "sorvane client", "", "clientAuth", 30),
      issue("client-expired", "ca", "sorvane client", "", "clientAuth", -1),
      issue("client-otherca", "otherca", "sorvane client", "", "clientAuth", 30),
      in + "openssl pkcs12 -export -passout pass: -in client.pem -inkey client.key -out client.p12" +
          p12 + log,
      in + "openssl pkcs12 -export -passout pass: -in client-otherca.pem -inkey client-otherca.key"
           " -out client-otherca.p12" + p12 + log,
      in + "openssl pkcs12 -export -passout pass: -in server.pem -inkey server.key -out server.p12" +
          p12 + log,
      in + "chmod 600 *.key *.p12 && mkdir -p ca.d && cp ca.pem ca.d/ && openssl rehash ca.d" +
          log,
  };
  for (const std::string& step : steps) {
    if (shell(step) != 0) return false;
  }
  return true;
}

}  // namespace engine_test

#endif  // SORVANE_TESTS_ENGINES_TLS_SUPPORT_H
