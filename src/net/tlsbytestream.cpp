// The TLS byte stream: TCP, then the handshake of the TLS layer, so that a
// RELP session runs encrypted without knowing it.
#include "net/bytestream.h"

#include "net/tlsstream.h"
#include "platform/platform.h"

namespace sorvane {
namespace net {

namespace {

class TlsByteStream : public ByteStream {
 public:
  TlsByteStream(long sendTimeout, const helpers::TlsClientOptions& options, Warner warn)
      : sendTimeout_(sendTimeout), options_(options), warn_(std::move(warn)) {}
  ~TlsByteStream() override { close(); }

  bool connect(const std::string& host, int port, long timeoutMilliseconds,
               std::string* error) override {
    close();
    unsigned int address = 0;
    if (!platform::resolveIPv4(host, &address)) {
      *error = "cannot resolve " + host;
      return false;
    }
    socket_ = platform::socketCreate();
    if (socket_ == platform::kInvalidSocketHandle) {
      *error = "cannot create a socket";
      return false;
    }
    if (!platform::socketConnectWithin(socket_, address, static_cast<unsigned short>(port),
                                       timeoutMilliseconds)) {
      *error = "cannot connect to " + host + ":" + std::to_string(port);
      close();
      return false;
    }
    platform::socketSetNoDelay(socket_);
    if (sendTimeout_ > 0) platform::socketSetSendTimeout(socket_, sendTimeout_);
    // A handshake or check that fails is a failed connect: nothing is sent
    // in the clear. The refusal a collector may send after the handshake is
    // looked for inside TlsStream::connect, before the session counts as open.
    tls_ = TlsStream::connect(socket_, options_, host, port, timeoutMilliseconds, error);
    if (!tls_) {
      close();
      return false;
    }
    if (!options_.verify && warn_) warn_(TlsStream::notVerifiedWarning(tlsNameFor(options_, host)));
    return true;
  }

  bool send(const char* data, std::size_t size) override {
    return tls_ && tls_->sendAll(data, size);
  }

  long receive(char* data, std::size_t size, long timeoutMilliseconds) override {
    if (!tls_) return -1;
    // Bytes already decrypted inside the session are not seen by a wait on
    // the socket.
    if (!tls_->hasPendingData() && !platform::socketWaitReadable(socket_, timeoutMilliseconds)) {
      return 0;
    }
    const long got = tls_->receive(data, size);
    if (got <= 0) return -1;
    platform::socketAcknowledgeNow(socket_);
    return got;
  }

  void close() override {
    tls_.reset();  // close_notify before the socket goes
    if (socket_ != platform::kInvalidSocketHandle) platform::socketClose(socket_);
    socket_ = platform::kInvalidSocketHandle;
  }

 private:
  long sendTimeout_;
  helpers::TlsClientOptions options_;
  Warner warn_;
  platform::SocketHandle socket_ = platform::kInvalidSocketHandle;
  std::unique_ptr<TlsStream> tls_;  // over socket_, while connected
};

}  // namespace

std::unique_ptr<ByteStream> makeTlsStream(long sendTimeoutMilliseconds,
                                          const helpers::TlsClientOptions& options, Warner warn) {
  return std::unique_ptr<ByteStream>(
      new TlsByteStream(sendTimeoutMilliseconds, options, std::move(warn)));
}

}  // namespace net
}  // namespace sorvane
