// The platform layer's sockets on Windows: Windows Sockets 1.1 (ws2_32),
// started when the library loads and cleaned up when it unloads.
#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>

#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

// Starts Windows Sockets 1.1 during the library's static initialisation,
// before anything can open a socket, and releases it during static
// destruction. The start-up result is not examined: a failed start-up makes
// every later call fail, which each caller already handles.
class WindowsSocketsSession {
 public:
  WindowsSocketsSession() {
    WSADATA data;
    // The version word holds the major number in its low byte and the minor in its high byte, so
    // this asks for 1.1. data only receives details that nothing here reads.
    WSAStartup(0x0101, &data);
  }
  ~WindowsSocketsSession() { WSACleanup(); }
  // A copy would run WSACleanup twice for one WSAStartup, and Windows Sockets counts the two
  // against each other.
  WindowsSocketsSession(const WindowsSocketsSession&) = delete;
  WindowsSocketsSession& operator=(const WindowsSocketsSession&) = delete;
};

const WindowsSocketsSession windowsSocketsSession;

SOCKET toSocket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// The address is taken in network byte order and stored as it stands; the port is taken in host
// order and swapped here. Port 80 (0x0050) thus goes out as the bytes 00 50. resolveIPv4 delivers
// addresses in the order this expects.
sockaddr_in ipv4Address(unsigned int address, unsigned short port) {
  sockaddr_in result;
  std::memset(&result, 0, sizeof result);
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  result.sin_port = htons(port);
  return result;
}

// Windows Sockets take int lengths.
int clampLength(std::size_t size) {
  // A size of 3000000000 would turn negative as an int, so it is cut to 2147483647. The caller
  // then sees a short count and can go on from there.
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// select's limit for a wait of milliseconds; 0 or less does not wait. The
// seconds of a 32-bit long of milliseconds always fit timeval's long.
timeval timevalOf(long milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timeval limit;
  limit.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 second and 500000 microseconds. The remainder is at most 999 ms, so tv_usec
  // stays below a full second.
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return limit;
}

}  // namespace

// Windows keeps this value per thread and later calls may replace it, so it has to be read on the
// failing thread before another socket call.
int socketLastError() { return WSAGetLastError(); }

// Asks the resolver first and falls back to parsing the text as a dotted address. The result is in
// network byte order, and *address is written only on success.
bool resolveIPv4(const std::string& host, unsigned int* address) {
  // Windows Sockets keep gethostbyname's result in storage of the calling
  // thread, so the call is safe from many threads.
  const hostent* entry = gethostbyname(host.c_str());
  // Only the first address is used. The family and length tests guarantee that the four bytes
  // copied below are a whole IPv4 address.
  if (entry != nullptr && entry->h_addrtype == AF_INET && entry->h_length == 4 &&
      entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
    std::memcpy(address, entry->h_addr_list[0], 4);
    return true;
  }
  const unsigned long parsed = inet_addr(host.c_str());
  if (parsed == INADDR_NONE) return false;
  *address = static_cast<unsigned int>(parsed);
  return true;
}

SocketHandle socketCreate() {
  const SOCKET created = ::socket(AF_INET, SOCK_STREAM, 0);
  if (created == INVALID_SOCKET) return kInvalidSocketHandle;
  return static_cast<SocketHandle>(created);
}

// On failure the socket stays open and is still the caller's to close. With port 0 the system
// picks one, which socketLocalPort can then report.
bool socketBindAndListen(SocketHandle handle, unsigned int address, unsigned short port,
                         int backlog) {
  const sockaddr_in local = ipv4Address(address, port);
  if (::bind(toSocket(handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return false;
  }
  return ::listen(toSocket(handle), backlog) == 0;
}

bool socketConnect(SocketHandle handle, unsigned int address, unsigned short port) {
  const sockaddr_in remote = ipv4Address(address, port);
  for (;;) {
    if (::connect(toSocket(handle), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) ==
        0) {
      return true;
    }
    // Only an interrupted call is tried again; any other error ends the attempt and stays readable
    // through socketLastError.
    if (WSAGetLastError() != WSAEINTR) return false;
  }
}

// Turns off Nagle's algorithm, so small writes are not held back to be joined with later ones.
bool socketSetNoDelay(SocketHandle handle) {
  const int on = 1;
  return ::setsockopt(toSocket(handle), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool socketNoDelay(SocketHandle handle) {
  int value = 0;
  int length = sizeof value;
  // A query that fails gives the same answer as an option that is off.
  if (::getsockopt(toSocket(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                   &length) != 0) {
    return false;
  }
  return value != 0;
}

// The bound port in host order, 0 to 65535, or -1, which no port can be, when the query fails or
// the socket is not IPv4.
int socketLocalPort(SocketHandle handle) {
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  int length = sizeof local;
  if (::getsockname(toSocket(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET) {
    return -1;
  }
  return ntohs(local.sin_port);
}

SocketHandle socketAccept(SocketHandle handle) {
  // Answered without a call to accept, but with the error code Windows uses for a handle that is
  // no socket, so the caller's error handling needs no special case.
  if (handle == kInvalidSocketHandle) {
    WSASetLastError(WSAENOTSOCK);
    return kInvalidSocketHandle;
  }
  const SOCKET accepted = ::accept(toSocket(handle), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return kInvalidSocketHandle;
  return static_cast<SocketHandle>(accepted);
}

int socketClose(SocketHandle handle) {
  // Callers often close a socket because something failed. Restoring the earlier code after a
  // successful close lets them still read that reason; a failed close leaves its own code instead.
  const int saved = WSAGetLastError();
  const int result = ::closesocket(toSocket(handle));
  if (result == 0) WSASetLastError(saved);
  return result;
}

// The count may be less than size; 0 means that the peer ended the stream, -1 an error.
long socketReceive(SocketHandle handle, char* data, std::size_t size) {
  const int received = ::recv(toSocket(handle), data, clampLength(size), 0);
  if (received == SOCKET_ERROR) return -1;
  return received;
}

// May take only part of the data, so a caller that needs all of it sent has to loop over the rest.
long socketSend(SocketHandle handle, const char* data, std::size_t size) {
  const int sent = ::send(toSocket(handle), data, clampLength(size), 0);
  if (sent == SOCKET_ERROR) return -1;
  return sent;
}

// Starts the connection in non-blocking mode, waits for the outcome with select, then puts the
// socket back into blocking mode. The socket is never closed here, whatever the outcome.
bool socketConnectWithin(SocketHandle handle, unsigned int address, unsigned short port,
                         long timeoutMilliseconds) {
  // Without a positive limit this is the plain blocking connect, bounded only by the system's own
  // time-out.
  if (timeoutMilliseconds <= 0) return socketConnect(handle, address, port);
  const SOCKET s = toSocket(handle);
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
  const sockaddr_in remote = ipv4Address(address, port);
  bool connected = false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    connected = true;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    // Windows reports a finished connection in the write set but a failed one in the exception
    // set, so both are watched; with the write set alone a refusal would look like a time-out.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit = timevalOf(timeoutMilliseconds);
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) {
      // A select that times out is not an error and sets no code, so the reason is recorded by
      // hand.
      WSASetLastError(WSAETIMEDOUT);
    } else if (ready > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed)) {
      connected = true;
    } else if (ready > 0) {
      // The pending error of the socket tells why the connection failed. If it holds none, the
      // refusal code stands in, so the caller does not find 0 after a failure.
      int error = 0;
      int length = sizeof error;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
    }
  }
  // The mode change below may overwrite the thread's last error, so the reason for the failure is
  // carried across it.
  const int saved = WSAGetLastError();
  u_long blocking = 0;
  ::ioctlsocket(s, FIONBIO, &blocking);
  WSASetLastError(saved);
  return connected;
}

// Polls without waiting and without consuming data. On the path that peeks, the socket is left in
// blocking mode.
bool socketPeerHasGone(SocketHandle handle) {
  const SOCKET s = toSocket(handle);
  fd_set readable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  FD_SET(s, &readable);
  FD_SET(s, &failed);
  timeval now;
  now.tv_sec = 0;
  now.tv_usec = 0;
  const int ready = ::select(0, &readable, nullptr, &failed, &now);
  if (ready < 0) return true;
  // Neither data, end of stream nor failure is pending, so the peer counts as present.
  if (ready == 0) return false;
  if (FD_ISSET(s, &failed)) return true;
  // Readable: data the peer sent (left alone) or the end of the stream.
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  // Peeking leaves the byte queued for the next real read. A result of 0 is the end of the stream;
  // an error other than "would block" means a broken connection.
  char byte;
  const int peeked = ::recv(s, &byte, 1, MSG_PEEK);
  // Read before the mode change below, which may replace it.
  const int error = WSAGetLastError();
  u_long blocking = 0;
  ::ioctlsocket(s, FIONBIO, &blocking);
  if (peeked == 0) return true;
  return peeked == SOCKET_ERROR && error != WSAEWOULDBLOCK;
}

SocketHandle datagramSocketCreate() {
  const SOCKET created = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (created == INVALID_SOCKET) return kInvalidSocketHandle;
  return static_cast<SocketHandle>(created);
}

// Local datagram sockets are not offered on this platform. The failure looks like that of any
// other socket call, with a code for socketLastError.
SocketHandle localDatagramSocketConnect(const std::string& /*path*/) {
  WSASetLastError(WSAEAFNOSUPPORT);
  return kInvalidSocketHandle;
}

bool socketBind(SocketHandle handle, unsigned int address, unsigned short port) {
  const sockaddr_in local = ipv4Address(address, port);
  return ::bind(toSocket(handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// End of stream also counts as readable. A time-out and a select error both give false, and a
// limit of 0 or less only polls.
bool socketWaitReadable(SocketHandle handle, long timeoutMilliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(toSocket(handle), &readable);
  timeval limit = timevalOf(timeoutMilliseconds);
  return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

bool socketSetSendBuffer(SocketHandle handle, int bytes) {
  return ::setsockopt(toSocket(handle), SOL_SOCKET, SO_SNDBUF,
                      reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

void socketAcknowledgeNow(SocketHandle handle) {
  // Windows has no per-read switch; an acknowledgement frequency of 1 makes
  // the socket acknowledge every segment from now on (Windows 8 and later;
  // where it is refused, the delay stays).
  DWORD frequency = 1;
  // WSAIoctl needs somewhere to put its byte count when the call is not overlapped, though the
  // value is not used.
  DWORD returned = 0;
  ::WSAIoctl(toSocket(handle), SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0,
             &returned, nullptr, nullptr);
}

bool socketSetSendTimeout(SocketHandle handle, long timeoutMilliseconds) {
  // On Windows this option takes milliseconds in a DWORD, not a timeval; 0 means no limit.
  const DWORD limit = static_cast<DWORD>(timeoutMilliseconds);
  return ::setsockopt(toSocket(handle), SOL_SOCKET, SO_SNDTIMEO,
                      reinterpret_cast<const char*>(&limit), sizeof limit) == 0;
}

SocketHandle localDatagramSocketBind(const std::string& /*path*/) {
  WSASetLastError(WSAEAFNOSUPPORT);
  return kInvalidSocketHandle;
}

std::string hostName() {
  char buffer[256];
  if (::gethostname(buffer, sizeof buffer) != 0) return std::string();
  // Ends the text even if the name filled the whole buffer.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

unsigned long processId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

// The executable's file name without directory and ".exe": C:\tools\App.EXE gives App. An empty
// string means that the name could not be found out.
std::string programName() {
  char path[MAX_PATH + 1];
  // A null module means the process's executable, not the DLL this code is linked into.
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result equal to the size passed in means a truncated path, which could give a wrong name, so
  // it is treated as a failure.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string name(path, length);
  const std::string::size_type slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // A file called just ".exe" keeps its name, since cutting it would leave nothing.
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    // Only the copied suffix is lowered, and only in ASCII, so the name keeps its own spelling and
    // the locale plays no part.
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") name.erase(name.size() - 4);
  }
  return name;
}

}  // namespace platform
}  // namespace sorvane
