// A connection as a stream of bytes: the narrow seam between a protocol
// session (RELP) and what carries it (plain TCP, or TLS over TCP, under the
// same session without the session knowing).
#ifndef SORVANE_SRC_NET_BYTESTREAM_H
#define SORVANE_SRC_NET_BYTESTREAM_H

#include <sorvane/helpers/tls.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace sorvane {
namespace net {

// One connection at a time; connect() again after close() (or a failure)
// opens a new one. Thread-compatible: used by one thread at a time.
class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Opens a connection to host:port, waiting at most timeoutMilliseconds
  // for it (0 or less: the system's own time-out). False, with a reason in
  // *error, when it could not be made.
  virtual bool connect(const std::string& host, int port, long timeoutMilliseconds,
                       std::string* error) = 0;
  // Sends every byte; false when the connection failed (it is then
  // unusable: close it).
  virtual bool send(const char* data, std::size_t size) = 0;
  // Waits up to timeoutMilliseconds for bytes and reads what is there, at
  // most size: the count (> 0), 0 when nothing came in time, -1 when the
  // peer closed the connection or it failed.
  virtual long receive(char* data, std::size_t size, long timeoutMilliseconds) = 0;
  // Closes the connection, if any.
  virtual void close() = 0;
};

// Plain TCP over IPv4. Sends that cannot make progress for sendTimeout
// milliseconds fail, so a peer that stops reading never holds the caller
// for longer than that.
std::unique_ptr<ByteStream> makeTcpStream(long sendTimeoutMilliseconds);

// Receives a warning meant for the user (called on the stream's thread).
typedef std::function<void(const std::string&)> Warner;

// TLS over TCP: connect() also runs the handshake and checks the server as
// options ask (bounded by the connect time-out), and fails with the TLS
// layer's reason in *error. With options.verify false each connection
// passes the "not verified" warning to warn.
std::unique_ptr<ByteStream> makeTlsStream(long sendTimeoutMilliseconds,
                                          const helpers::TlsClientOptions& options, Warner warn);

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_BYTESTREAM_H
