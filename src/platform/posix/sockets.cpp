// The platform layer's sockets on POSIX systems: BSD sockets, getaddrinfo for
// names (gethostbyname is not thread-safe), MSG_NOSIGNAL on every send.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

int toDescriptor(SocketHandle handle) { return static_cast<int>(handle); }

sockaddr_in ipv4Address(unsigned int address, unsigned short port) {
  sockaddr_in result;
  std::memset(&result, 0, sizeof result);
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  result.sin_port = htons(port);
  return result;
}

// Polls one descriptor for up to timeoutMilliseconds (0 or less: a check
// that does not wait). poll takes an int of milliseconds, so a longer wait
// is made of several polls, and an interrupted poll goes on with what is
// left of the time: no value wraps into a short or an endless wait. Returns
// poll's result: above 0 when the descriptor is ready, 0 when the time ran
// out, below 0 on an error other than EINTR.
int pollWithin(pollfd* entry, long timeoutMilliseconds) {
  long long left = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
  for (;;) {
    const int slice = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    const auto start = std::chrono::steady_clock::now();
    entry->revents = 0;
    const int ready = ::poll(entry, 1, slice);
    if (ready > 0) return ready;
    if (ready < 0 && errno != EINTR) return ready;
    if (ready == 0 && slice == left) return 0;
    const long long spent = ready == 0 ? slice
                                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count();
    left -= spent < left ? spent : left;
    if (left == 0 && ready < 0) return 0;
  }
}

}  // namespace

int socketLastError() { return errno; }

bool resolveIPv4(const std::string& host, unsigned int* address) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
    bool resolved = false;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
          entry->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in first;
        std::memcpy(&first, entry->ai_addr, sizeof first);
        *address = first.sin_addr.s_addr;
        resolved = true;
        break;
      }
    }
    freeaddrinfo(found);
    if (resolved) return true;
  }
  const in_addr_t parsed = inet_addr(host.c_str());
  if (parsed == INADDR_NONE) return false;
  *address = parsed;
  return true;
}

SocketHandle socketCreate() {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) return kInvalidSocketHandle;
  return static_cast<SocketHandle>(descriptor);
}

bool socketBindAndListen(SocketHandle handle, unsigned int address, unsigned short port,
                         int backlog) {
  // Without SO_REUSEADDR a server restarted after a crash cannot listen on
  // its port for a minute or more: the connections the old process left
  // behind (in TIME_WAIT or FIN_WAIT_2) still hold it. On Linux the option
  // does not let two sockets listen on one port.
  const int on = 1;
  ::setsockopt(toDescriptor(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in local = ipv4Address(address, port);
  if (::bind(toDescriptor(handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return false;
  }
  return ::listen(toDescriptor(handle), backlog) == 0;
}

bool socketConnect(SocketHandle handle, unsigned int address, unsigned short port) {
  const sockaddr_in remote = ipv4Address(address, port);
  for (;;) {
    if (::connect(toDescriptor(handle), reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote) == 0) {
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool socketSetNoDelay(SocketHandle handle) {
  const int on = 1;
  return ::setsockopt(toDescriptor(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool socketNoDelay(SocketHandle handle) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(toDescriptor(handle), IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) {
    return false;
  }
  return value != 0;
}

int socketLocalPort(SocketHandle handle) {
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  socklen_t length = sizeof local;
  if (::getsockname(toDescriptor(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET) {
    return -1;
  }
  return ntohs(local.sin_port);
}

SocketHandle socketAccept(SocketHandle handle) {
  if (handle == kInvalidSocketHandle) {
    errno = EBADF;
    return kInvalidSocketHandle;
  }
  for (;;) {
    const int accepted = ::accept(toDescriptor(handle), nullptr, nullptr);
    if (accepted >= 0) return static_cast<SocketHandle>(accepted);
    if (errno != EINTR) return kInvalidSocketHandle;
  }
}

int socketClose(SocketHandle handle) {
  // close may overwrite errno even when it succeeds; keep the failure that
  // led here readable for the caller.
  const int saved = errno;
  const int result = ::close(toDescriptor(handle));
  if (result == 0) errno = saved;
  return result;
}

long socketReceive(SocketHandle handle, char* data, std::size_t size) {
  for (;;) {
    const ssize_t received = ::recv(toDescriptor(handle), data, size, 0);
    if (received >= 0) return static_cast<long>(received);
    if (errno != EINTR) return -1;
  }
}

long socketSend(SocketHandle handle, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t sent = ::send(toDescriptor(handle), data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) return -1;
  }
}

bool socketConnectWithin(SocketHandle handle, unsigned int address, unsigned short port,
                         long timeoutMilliseconds) {
  if (timeoutMilliseconds <= 0) return socketConnect(handle, address, port);
  const int descriptor = toDescriptor(handle);
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const sockaddr_in remote = ipv4Address(address, port);
  bool connected = false;
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS || errno == EINTR) {
    // An interrupted non-blocking connect goes on in the background, as one
    // in progress does: wait for it to finish either way.
    pollfd entry;
    entry.fd = descriptor;
    entry.events = POLLOUT;
    const int ready = pollWithin(&entry, timeoutMilliseconds);
    if (ready == 0) {
      errno = ETIMEDOUT;
    } else if (ready > 0) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
        if (error == 0) {
          connected = true;
        } else {
          errno = error;
        }
      }
    }
  }
  const int saved = errno;
  ::fcntl(descriptor, F_SETFL, flags);
  errno = saved;
  return connected;
}

bool socketPeerHasGone(SocketHandle handle) {
  pollfd entry;
  entry.fd = toDescriptor(handle);
  entry.events = POLLIN | POLLRDHUP;
  entry.revents = 0;
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return true;
  if (ready == 0) return false;
  if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) return true;
  // Readable: either data the peer sent (left alone) or the end of the
  // stream, which a peek reading nothing shows.
  char byte;
  ssize_t peeked;
  do {
    peeked = ::recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (peeked < 0 && errno == EINTR);
  if (peeked == 0) return true;
  return peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

SocketHandle datagramSocketCreate() {
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return kInvalidSocketHandle;
  return static_cast<SocketHandle>(descriptor);
}

namespace {

// A local datagram socket at path, connected to it (connect) or bound to it
// (bind).
template <class Attach>
SocketHandle localDatagramSocket(const std::string& path, Attach attach) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return kInvalidSocketHandle;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return kInvalidSocketHandle;
  if (attach(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socketClose(static_cast<SocketHandle>(descriptor));
    return kInvalidSocketHandle;
  }
  return static_cast<SocketHandle>(descriptor);
}

}  // namespace

SocketHandle localDatagramSocketConnect(const std::string& path) {
  return localDatagramSocket(
      path, [](int d, const sockaddr* a, socklen_t n) { return ::connect(d, a, n); });
}

bool socketBind(SocketHandle handle, unsigned int address, unsigned short port) {
  const sockaddr_in local = ipv4Address(address, port);
  return ::bind(toDescriptor(handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) ==
         0;
}

bool socketWaitReadable(SocketHandle handle, long timeoutMilliseconds) {
  pollfd entry;
  entry.fd = toDescriptor(handle);
  entry.events = POLLIN;
  return pollWithin(&entry, timeoutMilliseconds) > 0;
}

bool socketSetSendBuffer(SocketHandle handle, int bytes) {
  return ::setsockopt(toDescriptor(handle), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

void socketAcknowledgeNow(SocketHandle handle) {
#if defined(TCP_QUICKACK)
  const int on = 1;
  ::setsockopt(toDescriptor(handle), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)handle;
#endif
}

bool socketSetSendTimeout(SocketHandle handle, long timeoutMilliseconds) {
  timeval limit;
  limit.tv_sec = timeoutMilliseconds / 1000;
  limit.tv_usec = (timeoutMilliseconds % 1000) * 1000;
  return ::setsockopt(toDescriptor(handle), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

SocketHandle localDatagramSocketBind(const std::string& path) {
  return localDatagramSocket(
      path, [](int d, const sockaddr* a, socklen_t n) { return ::bind(d, a, n); });
}

std::string hostName() {
  char buffer[256];
  if (::gethostname(buffer, sizeof buffer) != 0) return std::string();
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::string programName() { return program_invocation_short_name; }

}  // namespace platform
}  // namespace sorvane
