/*
 * Opens, accepts, reads, writes and closes stream sockets over the platform layer, with TLS laid
 * over a connected socket on request. The free functions work on bare handles; the classes own one
 * handle and at most one TLS session, and copying hands both over, leaving the source closed. Once
 * startTls or acceptTls has succeeded, Socket's read and write go through the TLS stream instead
 * of the handle. A failed read, write or handshake closes the socket, so isOpen tells whether it
 * can still be used.
 */
#include <sorvane/helpers/socket.h>

#include "net/tlsstream.h"
#include "platform/platform.h"

namespace sorvane {
namespace helpers {

// Handles pass between the public type and the platform's without a check, so a platform whose
// handle has another width stops the build here rather than losing bits.
static_assert(sizeof(platform::SocketHandle) == 4 && sizeof(SocketHandle) == 4,
              "socket handles travel as 32-bit values");
static_assert(INVALID_SOCKET_VALUE == platform::kInvalidSocketHandle,
              "the public and the platform's invalid handles must agree");

namespace {

// All bits set: the error result of read and write.
const std::size_t kSocketError = static_cast<std::size_t>(-1);

const int kListenBacklog = 10;

// Writes state only on success, so after a failure the caller keeps what it had put there. The
// handle is closed when the bind fails, since nobody else knows it yet.
SocketHandle listenOn(unsigned int address, unsigned short port, SocketState& state) {
  const SocketHandle sock = platform::socketCreate();
  if (sock == INVALID_SOCKET_VALUE) return INVALID_SOCKET_VALUE;
  if (!platform::socketBindAndListen(sock, address, port, kListenBacklog)) {
    platform::socketClose(sock);
    return INVALID_SOCKET_VALUE;
  }
  state = SOCKET_OK;
  return sock;
}

}  // namespace

// Declared here: connectSocket with a bounded handshake.
SocketHandle connectWithin(const std::string& hostn, unsigned short port, long timeout,
                           SocketState& state);

SocketHandle openSocket(unsigned short port, SocketState& state) {
  return listenOn(0, port, state);
}

// A name that does not resolve is told apart from a failed bind by SOCKET_UNRESOLVED; resolving
// comes before the socket is created, so that path has no handle to close.
SocketHandle openSocket(const std::string& address, unsigned short port, SocketState& state) {
  unsigned int local = 0;
  if (!platform::resolveIPv4(address, &local)) {
    state = SOCKET_UNRESOLVED;
    return INVALID_SOCKET_VALUE;
  }
  return listenOn(local, port, state);
}

SocketHandle connectSocket(const std::string& hostn, unsigned short port, SocketState& state) {
  return connectWithin(hostn, port, 0, state);
}

// Here the handle exists before the name is resolved, so each later failure has to close it.
// Switching off Nagle's delay is part of connecting: if that fails, the connection counts as
// failed too.
SocketHandle connectWithin(const std::string& hostn, unsigned short port, long timeout,
                           SocketState& state) {
  const SocketHandle sock = platform::socketCreate();
  if (sock == INVALID_SOCKET_VALUE) return INVALID_SOCKET_VALUE;
  unsigned int remote = 0;
  if (!platform::resolveIPv4(hostn, &remote)) {
    state = SOCKET_UNRESOLVED;
    platform::socketClose(sock);
    return INVALID_SOCKET_VALUE;
  }
  if (!platform::socketConnectWithin(sock, remote, port, timeout) || !platform::socketSetNoDelay(sock)) {
    platform::socketClose(sock);
    return INVALID_SOCKET_VALUE;
  }
  state = SOCKET_OK;
  return sock;
}

SocketHandle acceptSocket(SocketHandle sock, SocketState& /*state*/) {
  return platform::socketAccept(sock);
}

int closeSocket(SocketHandle sock) { return platform::socketClose(sock); }

// Collects exactly getMaxSize bytes, so the caller sizes the buffer to what it expects: with 10
// wanted and pieces of 4, 4 and 2 coming in, the loop asks for 10, 6 and 2. If the peer closes
// after 8, the result is 0, not 8.
std::size_t read(SocketHandle sock, SocketBuffer& buffer) {
  const std::size_t wanted = buffer.getMaxSize();
  std::size_t total = 0;
  while (total < wanted) {
    const long received = platform::socketReceive(sock, buffer.getBuffer() + total, wanted - total);
    if (received == 0) return 0;
    if (received < 0) return kSocketError;
    total += static_cast<std::size_t>(received);
  }
  return total;
}

std::size_t write(SocketHandle sock, const SocketBuffer& buffer) {
  // One send may take only part of a frame; a frame cut short would leave
  // the receiver reading the next frame's bytes as the rest of this one, so
  // the rest is sent until it has all gone or the stream has failed.
  const long sent = platform::sendWhole(buffer.getBuffer(), buffer.getSize(),
                                        [sock](const char* data, std::size_t size) {
                                          return platform::socketSend(sock, data, size);
                                        });
  return sent < 0 ? kSocketError : static_cast<std::size_t>(sent);
}

// AbstractSocket ------------------------------------------------------------

struct AbstractSocket::TlsSession {
  std::unique_ptr<net::TlsStream> stream;
};

AbstractSocket::AbstractSocket()
    : sock(INVALID_SOCKET_VALUE), state(SOCKET_CLOSED), err(0), tls(nullptr) {}

AbstractSocket::AbstractSocket(SocketHandle handle, SocketState initialState, int error)
    : sock(handle), state(initialState), err(error), tls(nullptr) {}

AbstractSocket::AbstractSocket(const AbstractSocket& other)
    : sock(INVALID_SOCKET_VALUE), state(SOCKET_CLOSED), err(0), tls(nullptr) {
  copy(other);
}

// What this socket held is closed first, or its handle and TLS session would leak. Assigning a
// socket to itself is skipped, because close would end the very connection to be kept.
AbstractSocket& AbstractSocket::operator=(const AbstractSocket& other) {
  if (this != &other) {
    close();
    copy(other);
  }
  return *this;
}

AbstractSocket::~AbstractSocket() { close(); }

// May be called again: both members are reset after use, so a second call, such as the
// destructor's after a failed read, does nothing. state and err keep their values.
void AbstractSocket::close() {
  // close_notify before the handle goes.
  delete tls;
  tls = nullptr;
  if (sock != INVALID_SOCKET_VALUE) {
    closeSocket(sock);
    sock = INVALID_SOCKET_VALUE;
  }
}

bool AbstractSocket::isOpen() const { return sock != INVALID_SOCKET_VALUE; }

int AbstractSocket::getLocalPort() const {
  if (!isOpen()) return -1;
  return platform::socketLocalPort(sock);
}

// Moves rather than duplicates: with two owners the first close would end the connection for both,
// and the second would close a handle number that may by then belong to another socket.
void AbstractSocket::copy(const AbstractSocket& other) {
  sock = other.sock;
  state = other.state;
  err = other.err;
  tls = other.tls;
  other.tls = nullptr;
  other.sock = INVALID_SOCKET_VALUE;
  other.state = SOCKET_CLOSED;
  other.err = 0;
}

// Socket --------------------------------------------------------------------

Socket::Socket() = default;

Socket::Socket(SocketHandle handle, SocketState initialState, int error)
    : AbstractSocket(handle, initialState, error) {}

// The base constructor has set SOCKET_CLOSED, which stays after a failed connection unless the
// name did not resolve.
Socket::Socket(const std::string& address, int port) {
  sock = connectSocket(address, static_cast<unsigned short>(port), state);
  if (sock == INVALID_SOCKET_VALUE) err = platform::socketLastError();
}

Socket::Socket(const std::string& address, int port, long connectTimeoutMilliseconds) {
  sock = connectWithin(address, static_cast<unsigned short>(port), connectTimeoutMilliseconds,
                       state);
  if (sock == INVALID_SOCKET_VALUE) err = platform::socketLastError();
}

Socket::Socket(const Socket& other) : AbstractSocket(other) {}

Socket& Socket::operator=(const Socket& other) {
  AbstractSocket::operator=(other);
  return *this;
}

Socket::~Socket() = default;

// True only with a whole buffer, whose size is then set to match. A peer that closes and an error
// are treated alike: the socket is closed and the result is false.
bool Socket::read(SocketBuffer& buffer) {
  if (tls != nullptr) {
    // Fills the whole buffer, as the plain read does.
    const std::size_t wanted = buffer.getMaxSize();
    std::size_t total = 0;
    while (total < wanted) {
      const long received = tls->stream->receive(buffer.getBuffer() + total, wanted - total);
      if (received <= 0) {
        close();
        return false;
      }
      total += static_cast<std::size_t>(received);
    }
    buffer.setSize(total);
    return true;
  }
  // kSocketError is all bits set, so as a long it is -1, and the one test n > 0 sorts out both it
  // and the 0 of a closed peer.
  const long n = static_cast<long>(helpers::read(sock, buffer));
  if (n > 0) {
    buffer.setSize(static_cast<std::size_t>(n));
    return true;
  }
  close();
  return false;
}

bool Socket::write(const SocketBuffer& buffer) {
  if (tls != nullptr) {
    const bool sent = tls->stream->sendAll(buffer.getBuffer(), buffer.getSize());
    if (!sent) close();
    return sent;
  }
  const long n = static_cast<long>(helpers::write(sock, buffer));
  if (n <= 0) close();
  return n > 0;
}

bool Socket::getTcpNoDelay() const { return isOpen() && platform::socketNoDelay(sock); }

bool Socket::peerHasGone() const { return isOpen() && platform::socketPeerHasGone(sock); }

// The TLS stream is asked first: it may hold bytes already taken off the handle, and waiting on
// the handle could then last until the timeout although a read could be answered at once.
bool Socket::waitForData(long timeoutMilliseconds) const {
  if (tls != nullptr && tls->stream->hasPendingData()) return true;
  return isOpen() && platform::socketWaitReadable(sock, timeoutMilliseconds);
}

bool Socket::startTls(const TlsClientOptions& options, const std::string& host, int port,
                      long timeoutMilliseconds, std::string* error) {
  if (!isOpen()) {
    *error = "TLS: no connection to " + host + ":" + std::to_string(port);
    return false;
  }
  std::unique_ptr<net::TlsStream> stream =
      net::TlsStream::connect(sock, options, host, port, timeoutMilliseconds, error);
  if (!stream) {
    close();
    return false;
  }
  delete tls;
  tls = new TlsSession{std::move(stream)};
  return true;
}

bool Socket::acceptTls(const TlsServerContext& context, long timeoutMilliseconds, std::string* error) {
  // The error text is chosen before close, since isOpen decides between the two and close would
  // make it false.
  if (!isOpen() || !context.isValid()) {
    *error = isOpen() ? context.getError() : "TLS: no connection";
    close();
    return false;
  }
  std::unique_ptr<net::TlsStream> stream =
      net::TlsStream::accept(sock, static_cast<platform::TlsServer*>(context.server), "a client",
                             timeoutMilliseconds, error);
  if (!stream) {
    close();
    return false;
  }
  delete tls;
  tls = new TlsSession{std::move(stream)};
  return true;
}

std::string Socket::getTlsProtocol() const {
  return tls != nullptr ? tls->stream->protocol() : std::string();
}

void Socket::close() { AbstractSocket::close(); }

// TlsServerContext -------------------------------------------------------------

TlsServerContext::TlsServerContext(const std::string& certFile, const std::string& keyFile,
                                   const std::string& clientCaFile)
    : server(nullptr) {
  platform::TlsServerSettings settings;
  settings.certFile = certFile;
  settings.keyFile = keyFile;
  settings.clientCaFile = clientCaFile;
  server = platform::tlsServerCreate(settings, &error);
}

TlsServerContext::~TlsServerContext() {
  platform::tlsServerDestroy(static_cast<platform::TlsServer*>(server));
}

// ServerSocket --------------------------------------------------------------

ServerSocket::ServerSocket(int port) {
  sock = openSocket(static_cast<unsigned short>(port), state);
  if (sock == INVALID_SOCKET_VALUE) err = platform::socketLastError();
}

ServerSocket::ServerSocket(int port, const std::string& address) {
  sock = openSocket(address, static_cast<unsigned short>(port), state);
  if (sock == INVALID_SOCKET_VALUE) err = platform::socketLastError();
}

ServerSocket::ServerSocket(const ServerSocket& other) : AbstractSocket(other) {}

ServerSocket& ServerSocket::operator=(const ServerSocket& other) {
  AbstractSocket::operator=(other);
  return *this;
}

ServerSocket::~ServerSocket() = default;

// The accepted handle belongs to the returned Socket, which closes it; the listening socket stays
// open for the next call.
Socket ServerSocket::accept() {
  SocketState ignored = SOCKET_OK;
  return Socket(acceptSocket(sock, ignored), SOCKET_OK, 0);
}

}  // namespace helpers
}  // namespace sorvane
