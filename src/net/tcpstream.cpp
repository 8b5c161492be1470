// The plain TCP byte stream, over the platform layer's sockets.
#include "net/bytestream.h"

#include "platform/platform.h"

namespace sorvane {
namespace net {

namespace {

// Holds at most one connection. While there is none, socket_ is kInvalidSocketHandle, and send and
// receive fail at once.
class TcpStream : public ByteStream {
 public:
  explicit TcpStream(long sendTimeout) : sendTimeout_(sendTimeout) {}
  ~TcpStream() override { close(); }

  bool connect(const std::string& host, int port, long timeoutMilliseconds,
               std::string* error) override {
    // Drops an earlier connection first: socket_ is overwritten below, and the old handle would
    // leak.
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
      // socketConnectWithin leaves the socket open on failure, so it is closed here, which also
      // resets socket_.
      close();
      return false;
    }
    platform::socketSetNoDelay(socket_);
    if (sendTimeout_ > 0) platform::socketSetSendTimeout(socket_, sendTimeout_);
    return true;
  }

  bool send(const char* data, std::size_t size) override {
    if (socket_ == platform::kInvalidSocketHandle) return false;
    const platform::SocketHandle s = socket_;
    // sendWhole calls the lambda again for what a partial send left: if 6 of 10 bytes are taken,
    // the next call offers 4. A size of 0 sends nothing and returns 0, which counts as success.
    return platform::sendWhole(data, size, [s](const char* bytes, std::size_t count) {
             return platform::socketSend(s, bytes, count);
           }) >= 0;
  }

  long receive(char* data, std::size_t size, long timeoutMilliseconds) override {
    if (socket_ == platform::kInvalidSocketHandle) return -1;
    // 0 means that nothing came in time or the wait failed. The 0 that socketReceive gives when
    // the peer closes becomes -1 below, so that callers can tell the two apart.
    if (!platform::socketWaitReadable(socket_, timeoutMilliseconds)) return 0;
    const long got = platform::socketReceive(socket_, data, size);
    if (got <= 0) return -1;
    platform::socketAcknowledgeNow(socket_);
    return got;
  }

  void close() override {
    if (socket_ != platform::kInvalidSocketHandle) platform::socketClose(socket_);
    socket_ = platform::kInvalidSocketHandle;
  }

 private:
  long sendTimeout_;
  platform::SocketHandle socket_ = platform::kInvalidSocketHandle;
};

}  // namespace

std::unique_ptr<ByteStream> makeTcpStream(long sendTimeoutMilliseconds) {
  return std::unique_ptr<ByteStream>(new TcpStream(sendTimeoutMilliseconds));
}

}  // namespace net
}  // namespace sorvane
