// TLS for the network transports: the keys every appender with TLS reads,
// and a session over a connected socket that any transport of src/net/ can
// write its bytes through. The work is done by the platform layer (OpenSSL
// on POSIX, SChannel on Windows); this is the library's face of it.
#ifndef SORVANE_SRC_NET_TLSSTREAM_H
#define SORVANE_SRC_NET_TLSSTREAM_H

#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/tls.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace sorvane {
namespace net {

// The settings of the keys TlsCAFile, TlsServerName, TlsCertFile,
// TlsKeyFile, TlsVerify and TlsMinVersion. Plain data: thread-compatible.
struct TlsOptions : helpers::TlsClientOptions {

  // Reads the keys that properties has; a value that is not valid is passed
  // to warn(key, value) and the default kept.
  void read(const helpers::Properties& properties,
            const std::function<void(const std::string&, const std::string&)>& warn);

};

// The name the server's certificate must carry when connecting to host.
inline const std::string& tlsNameFor(const helpers::TlsClientOptions& options,
                                     const std::string& host) {
  return options.serverName.empty() ? host : options.serverName;
}

// One TLS session over a connected stream socket, which it borrows: the
// owner closes the socket after the stream is gone. The destructor sends
// close_notify. Used by one thread at a time (the owner's lock).
class TlsStream {
 public:
  // Runs the handshake with host:port (ConnectTimeout bounds it, as the
  // connect), checking the server as options ask. Null on failure, with the
  // reason for the user in *error ("TLS: certificate of HOST ...").
  static std::unique_ptr<TlsStream> connect(platform::SocketHandle socket,
                                            const helpers::TlsClientOptions& options, const std::string& host,
                                            int port, long timeoutMilliseconds,
                                            std::string* error);
  // Runs the server handshake over an accepted socket with server's
  // certificate; null with the reason in *error.
  static std::unique_ptr<TlsStream> accept(platform::SocketHandle socket,
                                           platform::TlsServer* server, const std::string& peer,
                                           long timeoutMilliseconds, std::string* error);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Sends all size bytes; false when the connection failed (it is then
  // unusable: close it).
  bool sendAll(const char* data, std::size_t size);
  // Reads at most size bytes: the count, 0 at the end of the stream, -1 on
  // error.
  long receive(char* data, std::size_t size);
  // Whether decrypted data waits inside the session (a wait on the socket
  // would not see it).
  bool hasPendingData() const;
  // "TLSv1.2" or "TLSv1.3".
  std::string protocol() const;

  // The warning reported at every connection made with TlsVerify=false.
  static std::string notVerifiedWarning(const std::string& name) {
    return "TLS certificate of " + name + " not verified";
  }

 private:
  explicit TlsStream(platform::TlsSession* session) : session_(session) {}
  platform::TlsSession* session_;  // owned
};

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_TLSSTREAM_H
