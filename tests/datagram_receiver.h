// A UDP socket on a loopback port of the system's choice, for tests of the
// appenders that send datagrams. Needs the library's platform layer (tests
// that include it have src/ on their include path).
#ifndef SORVANE_TESTS_DATAGRAM_RECEIVER_H
#define SORVANE_TESTS_DATAGRAM_RECEIVER_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace sorvane_test {

class DatagramReceiver {
 public:
  DatagramReceiver() : socket_(sorvane::platform::datagramSocketCreate()) {
    unsigned int loopback = 0;
    sorvane::platform::resolveIPv4("127.0.0.1", &loopback);
    sorvane::platform::socketBind(socket_, loopback, 0);
    port_ = sorvane::platform::socketLocalPort(socket_);
  }
  ~DatagramReceiver() { sorvane::platform::socketClose(socket_); }
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;

  int port() const { return port_; }
  // The next datagram, or "<none>" after two seconds.
  std::string receive() {
    if (!sorvane::platform::socketWaitReadable(socket_, 2000)) return "<none>";
    std::vector<char> data(70000);
    const long size = sorvane::platform::socketReceive(socket_, data.data(), data.size());
    return size < 0 ? "<error>" : std::string(data.data(), static_cast<std::size_t>(size));
  }

 private:
  sorvane::platform::SocketHandle socket_;
  int port_;
};

}  // namespace sorvane_test

#endif  // SORVANE_TESTS_DATAGRAM_RECEIVER_H
