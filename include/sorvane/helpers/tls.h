/// @file
/// TLS settings for sockets: what a client checks and presents
/// (TlsClientOptions) and a server's certificate and client authorities
/// (TlsServerContext). Socket::startTls and Socket::acceptTls use them.
#ifndef SORVANE_HELPERS_TLS_H
#define SORVANE_HELPERS_TLS_H

#include <sorvane/config.h>

#include <string>

namespace sorvane {
namespace helpers {

/// What a TLS client checks of the server and presents to it; the values of
/// the appenders' keys TlsCAFile, TlsServerName, TlsCertFile, TlsKeyFile,
/// TlsVerify and TlsMinVersion. Plain data: thread-compatible.
struct TlsClientOptions {
  /// A PEM file of the certificate authorities to trust; empty: the
  /// system's store (OpenSSL's default paths on Linux, the certificate
  /// store on Windows).
  std::string caFile;
  /// The name the server's certificate must carry, also sent as SNI; empty:
  /// the host connected to. An IP address is checked against the
  /// certificate's IP addresses.
  std::string serverName;
  /// A client certificate for servers that ask for one: a PEM certificate
  /// with keyFile (Linux), or a PKCS#12 file (.p12/.pfx, no password) with
  /// keyFile empty (both platforms; the only form on Windows). Empty: none.
  std::string certFile;
  /// The PEM key of certFile. Refused on POSIX when others than its owner
  /// may read it.
  std::string keyFile;
  /// false: the server's certificate and name are not checked at all.
  bool verify = true;
  /// true: TLS 1.3 at least; false (the default): TLS 1.2 at least.
  bool requireTls13 = false;
};

/// A TLS server's certificate and key, loaded once for many connections,
/// and the authorities whose client certificates it requires (none: no
/// client certificate is asked for). Used by Socket::acceptTls.
///
/// Thread-safe once constructed: any number of connections may be accepted
/// with it at once. Not copyable.
class SORVANE_EXPORT TlsServerContext {
 public:
  /// Loads certFile and keyFile (PEM; or a PKCS#12 file with keyFile
  /// empty, the only form on Windows) and, when clientCaFile is not empty,
  /// requires client certificates issued by one of its authorities. On
  /// failure isValid() is false and getError() says why; a POSIX key file
  /// that others than its owner may read is refused.
  TlsServerContext(const std::string& certFile, const std::string& keyFile,
                   const std::string& clientCaFile = std::string());
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  /// Whether the certificate and key could be used.
  bool isValid() const { return server != nullptr; }
  /// Why not, when isValid() is false ("TLS: ...").
  const std::string& getError() const { return error; }

 private:
  friend class Socket;
  void* server;  // the platform's server credentials, owned
  std::string error;
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_TLS_H
