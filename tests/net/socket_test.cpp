#include <gtest/gtest.h>
#include <sorvane/helpers/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testing_support.h"

using sorvane::helpers::INVALID_SOCKET_VALUE;
using sorvane::helpers::ServerSocket;
using sorvane::helpers::Socket;
using sorvane::helpers::SocketBuffer;
using sorvane::helpers::SocketHandle;
using sorvane::helpers::SocketState;

namespace {

#if defined(_WIN32)
const int kConnectionRefused = 10061;  // WSAECONNREFUSED
const int kAddressInUse = 10048;       // WSAEADDRINUSE
#else
const int kConnectionRefused = ECONNREFUSED;
const int kAddressInUse = EADDRINUSE;
#endif

// Shows the state and error code that Socket keeps for its owner.
class SocketProbe : public Socket {
 public:
  using Socket::Socket;
  explicit SocketProbe(const Socket& other) : Socket(other) {}
  SocketState getState() const { return state; }
  int getError() const { return err; }
};

class ServerProbe : public ServerSocket {
 public:
  using ServerSocket::ServerSocket;
  SocketState getState() const { return state; }
  int getError() const { return err; }
};

// A port on the loopback interface on which nothing listens (the system
// chose it a moment ago and it was released again).
int unusedPort() {
  ServerSocket probe(0, "127.0.0.1");
  return probe.getLocalPort();
}

SocketBuffer bytesOf(const std::string& text) {
  SocketBuffer b(text.size());
  for (char c : text) b.appendByte(static_cast<unsigned char>(c));
  return b;
}

std::string textOf(const SocketBuffer& b) { return std::string(b.getBuffer(), b.getSize()); }

// A listening socket on loopback and one connection to it, accepted.
struct ConnectedPair {
  ConnectedPair() : server(0, "127.0.0.1"), client("127.0.0.1", server.getLocalPort()) {
    accepted = server.accept();
  }
  ServerSocket server;
  Socket client;
  Socket accepted;
};

TEST(Socket, ConnectingWhereNothingListensLeavesItClosedWithTheSystemError) {
  SocketProbe s("127.0.0.1", unusedPort());
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(s.getState(), sorvane::helpers::SOCKET_CLOSED);
  EXPECT_EQ(s.getError(), kConnectionRefused);
}

TEST(Socket, AHostThatNeitherResolvesNorParsesIsUnresolved) {
  for (const char* host : {"no-such-host.invalid", "300.1.2.3"}) {
    SocketProbe s(host, 9998);
    EXPECT_FALSE(s.isOpen()) << host;
    EXPECT_EQ(s.getState(), sorvane::helpers::SOCKET_UNRESOLVED) << host;
  }
  ServerProbe server(0, "no-such-host.invalid");
  EXPECT_FALSE(server.isOpen());
  EXPECT_EQ(server.getState(), sorvane::helpers::SOCKET_UNRESOLVED);
}

TEST(ServerSocket, ListensOnASystemChosenPortAndRefusesAPortInUse) {
  ServerProbe first(0, "127.0.0.1");
  ASSERT_TRUE(first.isOpen());
  EXPECT_EQ(first.getState(), sorvane::helpers::SOCKET_OK);
  EXPECT_EQ(first.getError(), 0);
  const int port = first.getLocalPort();
  EXPECT_GT(port, 0);

  ServerProbe second(port, "127.0.0.1");
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(second.getState(), sorvane::helpers::SOCKET_CLOSED);
  EXPECT_EQ(second.getError(), kAddressInUse);
  EXPECT_EQ(second.getLocalPort(), -1);

  // Every interface, by name or by the wildcard constructor.
  ServerProbe wildcard(0);
  EXPECT_TRUE(wildcard.isOpen());
  SocketProbe viaLoopback("localhost", wildcard.getLocalPort());
  EXPECT_TRUE(viaLoopback.isOpen());
  EXPECT_EQ(viaLoopback.getState(), sorvane::helpers::SOCKET_OK);
}

TEST(Socket, ConnectedSocketsHaveNagleSwitchedOff) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.client.isOpen());
  EXPECT_TRUE(pair.client.getTcpNoDelay());
  EXPECT_FALSE(Socket().getTcpNoDelay());
}

TEST(Socket, ReadReturnsOnlyOnceTheWholeBufferArrived) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.accepted.isOpen());
  std::thread sender([&pair] {
    pair.accepted.write(bytesOf("abc"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.accepted.write(bytesOf("defgh"));
  });
  SocketBuffer eight(8);
  EXPECT_TRUE(pair.client.read(eight));
  sender.join();
  EXPECT_EQ(eight.getSize(), 8u);
  EXPECT_EQ(eight.getPos(), 0u);
  EXPECT_EQ(textOf(eight), "abcdefgh");
  EXPECT_TRUE(pair.client.isOpen());

  // The peer closes after 5 of 8 bytes: false, and the socket is closed.
  pair.accepted.write(bytesOf("12345"));
  pair.accepted.close();
  SocketBuffer another(8);
  EXPECT_FALSE(pair.client.read(another));
  EXPECT_FALSE(pair.client.isOpen());
  EXPECT_EQ(another.getSize(), 0u);
}

TEST(Socket, ReadAndWriteWithoutAConnectionFail) {
  Socket none;
  SocketBuffer b(4);
  b.appendInt(1);
  EXPECT_FALSE(none.write(b));
  EXPECT_FALSE(none.read(b));
  EXPECT_FALSE(none.isOpen());
}

TEST(ServerSocket, AcceptOnAClosedServerGivesAClosedSocketInStateOk) {
  ServerSocket server(0, "127.0.0.1");
  server.close();
  SocketProbe accepted(server.accept());
  EXPECT_FALSE(accepted.isOpen());
  EXPECT_EQ(accepted.getState(), sorvane::helpers::SOCKET_OK);
  EXPECT_EQ(accepted.getError(), 0);
}

TEST(Socket, CopiesMoveTheConnection) {
  ConnectedPair pair;
  SocketBuffer received(2);
  {
    Socket a(pair.client);
    EXPECT_FALSE(pair.client.isOpen());
    EXPECT_TRUE(a.isOpen());
    {
      SocketProbe b(a);
      EXPECT_FALSE(a.isOpen());
      EXPECT_EQ(b.getState(), sorvane::helpers::SOCKET_OK);
      Socket c;
      c = b;
      EXPECT_FALSE(b.isOpen());
      EXPECT_EQ(SocketProbe(b).getState(), sorvane::helpers::SOCKET_CLOSED);
      a = c;  // back to a; c is emptied
    }
    // The emptied copies were destroyed without closing the connection.
    ASSERT_TRUE(a.write(bytesOf("ok")));
    ASSERT_TRUE(pair.accepted.read(received));
    EXPECT_EQ(textOf(received), "ok");
  }
  // Destroying the last owner closed it: the peer reads the end.
  EXPECT_FALSE(pair.accepted.read(received));
}

TEST(Socket, AssignmentClosesTheConnectionItReplaces) {
  ConnectedPair first;
  ConnectedPair second;
  first.client = second.client;
  SocketBuffer one(1);
  EXPECT_FALSE(first.accepted.read(one));  // its client end was closed
  ASSERT_TRUE(first.client.write(bytesOf("x")));
  ASSERT_TRUE(second.accepted.read(one));
  EXPECT_EQ(textOf(one), "x");
}

// Writing to a peer that has gone away fails and closes the socket; it
// never kills the process with SIGPIPE.
TEST(Socket, WritingToAPeerThatHasGoneAwayFailsQuietly) {
  ConnectedPair pair;
  pair.accepted.close();
  pair.server.close();
  SocketBuffer chunk(1024);
  std::memset(chunk.getBuffer(), 'p', 1024);
  chunk.setSize(1024);
  bool failed = false;
  for (int attempt = 0; attempt < 1000 && !failed; ++attempt) {
    failed = !pair.client.write(chunk);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(pair.client.isOpen());
}

// A large buffer leaves whole, however many sends the system needs for it,
// while the peer reads slowly.
TEST(Socket, WriteSendsTheWholeBuffer) {
#if defined(_WIN32)
  const size_t size = 1 << 20;
#else
  const size_t size = 8 << 20;
#endif
  ConnectedPair pair;
  SocketBuffer big(size);
  for (size_t i = 0; i < size; ++i) big.getBuffer()[i] = static_cast<char>(i * 31 % 251);
  big.setSize(size);
  SocketBuffer received(size);
  bool readOk = false;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    readOk = pair.accepted.read(received);
  });
  EXPECT_TRUE(pair.client.write(big));
  reader.join();
  ASSERT_TRUE(readOk);
  EXPECT_EQ(std::memcmp(received.getBuffer(), big.getBuffer(), size), 0);
}

// The loop behind write: the rest of a partial send is sent again, and a
// failed or empty send anywhere makes the whole fail.
TEST(Socket, SendWholeGoesOnAfterPartialSends) {
  struct Case {
    const char* what;
    std::vector<long> limits;  // what each successive call takes at most (< 0: fails)
    long expected;
    std::string delivered;
  };
  const Case cases[] = {
      {"one send takes all", {100}, 10, "0123456789"},
      {"three bytes at a time", {3, 3, 3, 3}, 10, "0123456789"},
      {"one byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10, "0123456789"},
      {"fails after a partial send", {4, -1}, -1, "0123"},
      {"takes nothing", {4, 0}, -1, "0123"},
      {"fails at once", {-1}, -1, ""},
  };
  const std::string data = "0123456789";
  for (const Case& c : cases) {
    std::string delivered;
    size_t call = 0;
    const long result = sorvane::platform::sendWhole(
        data.data(), data.size(), [&](const char* bytes, size_t size) -> long {
          const long limit = call < c.limits.size() ? c.limits[call] : 0;
          ++call;
          if (limit <= 0) return limit;
          const size_t taken = std::min(size, static_cast<size_t>(limit));
          delivered.append(bytes, taken);
          return static_cast<long>(taken);
        });
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(delivered, c.delivered) << c.what;
  }
}

TEST(Socket, FreeFunctionsOverHandles) {
  SocketState state = sorvane::helpers::SOCKET_CLOSED;
  const SocketHandle listener = sorvane::helpers::openSocket("127.0.0.1", 0, state);
  ASSERT_NE(listener, INVALID_SOCKET_VALUE);
  EXPECT_EQ(state, sorvane::helpers::SOCKET_OK);
  const Socket owner(listener, sorvane::helpers::SOCKET_OK, 0);  // closes it at the end
  const int port = owner.getLocalPort();

  state = sorvane::helpers::SOCKET_CLOSED;
  const SocketHandle client =
      sorvane::helpers::connectSocket("127.0.0.1", static_cast<unsigned short>(port), state);
  ASSERT_NE(client, INVALID_SOCKET_VALUE);
  EXPECT_EQ(state, sorvane::helpers::SOCKET_OK);
  SocketState untouched = sorvane::helpers::SOCKET_UNRESOLVED;
  const SocketHandle server = sorvane::helpers::acceptSocket(listener, untouched);
  ASSERT_NE(server, INVALID_SOCKET_VALUE);
  EXPECT_EQ(untouched, sorvane::helpers::SOCKET_UNRESOLVED);

  SocketBuffer out = bytesOf("wire");
  EXPECT_EQ(sorvane::helpers::write(client, out), 4u);
  SocketBuffer in(4);
  EXPECT_EQ(sorvane::helpers::read(server, in), 4u);
  EXPECT_EQ(in.getSize(), 0u);  // the free function leaves the counters alone
  EXPECT_EQ(std::string(in.getBuffer(), 4), "wire");

  EXPECT_EQ(sorvane::helpers::closeSocket(client), 0);
  EXPECT_EQ(sorvane::helpers::read(server, in), 0u);  // the peer closed
  EXPECT_EQ(sorvane::helpers::closeSocket(server), 0);
  EXPECT_EQ(sorvane::helpers::write(INVALID_SOCKET_VALUE, out), static_cast<size_t>(-1));
  EXPECT_EQ(sorvane::helpers::read(INVALID_SOCKET_VALUE, in), static_cast<size_t>(-1));
}

}  // namespace
