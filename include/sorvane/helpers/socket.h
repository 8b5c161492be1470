/// @file
/// TCP/IPv4 sockets: the free functions over socket handles, and the classes
/// that own one handle each (AbstractSocket, Socket, ServerSocket).
#ifndef SORVANE_HELPERS_SOCKET_H
#define SORVANE_HELPERS_SOCKET_H

#include <sorvane/config.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/helpers/tls.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvane {
namespace helpers {

/// The operating system's socket handle as an unsigned 32-bit value.
typedef std::uint32_t SocketHandle;
/// The handle value that means "no socket" (all bits set). Named apart from
/// the Windows Sockets macro INVALID_SOCKET, which it equals on Windows.
constexpr SocketHandle INVALID_SOCKET_VALUE = 0xFFFFFFFFu;

/// The outcome of opening a socket.
enum SocketState {
  /// The socket was opened, connected or accepted.
  SOCKET_OK = 0,
  /// Nothing opened yet, or the handle moved to another object.
  SOCKET_CLOSED = 1,
  /// The host name could neither be resolved nor read as an IPv4 address.
  SOCKET_UNRESOLVED = 2
};

/// Every call below blocks; there are no time-outs and no non-blocking mode.
/// None reports through the diagnostic channel or throws: failures come back
/// as INVALID_SOCKET_VALUE, 0 or all bits set, and the system's error code
/// stays readable in errno (POSIX) or WSAGetLastError() (Windows). Each
/// failure after a socket was created closes that socket. All are
/// thread-safe; a handle is used by one thread at a time.

/// A socket listening (backlog 10) on the port of every IPv4 interface, or
/// INVALID_SOCKET_VALUE. Sets state to SOCKET_OK on success only.
SORVANE_EXPORT SocketHandle openSocket(unsigned short port, SocketState& state);
/// As above, on one local address only (a host name or dotted-decimal IPv4
/// address, "127.0.0.1" for loopback only). An address that does not
/// resolve sets state to SOCKET_UNRESOLVED.
SORVANE_EXPORT SocketHandle openSocket(const std::string& address, unsigned short port,
                                       SocketState& state);
/// A socket connected to host (a name, resolved first, or a dotted-decimal
/// IPv4 address) and port, with TCP_NODELAY set; or INVALID_SOCKET_VALUE.
/// Sets state to SOCKET_OK on success, to SOCKET_UNRESOLVED when the host
/// does not resolve; leaves it alone on other failures.
SORVANE_EXPORT SocketHandle connectSocket(const std::string& hostn, unsigned short port,
                                          SocketState& state);
/// The next connection on a listening socket, or INVALID_SOCKET_VALUE. Does
/// not change state.
SORVANE_EXPORT SocketHandle acceptSocket(SocketHandle sock, SocketState& state);
/// Closes the handle: 0, or the platform's error result.
SORVANE_EXPORT int closeSocket(SocketHandle sock);
/// Fills the whole array of buffer (its maximum size) from the socket: the
/// number of bytes read, 0 when the peer closed the connection first (even
/// after some bytes), or all bits set on error. The buffer's size and
/// position are not touched.
SORVANE_EXPORT std::size_t read(SocketHandle sock, SocketBuffer& buffer);
/// Sends the first getSize() bytes of buffer, going on after partial sends
/// until every byte has gone: getSize(), or all bits set when a send failed
/// (the stream is then broken: close it). A peer that has gone away never
/// raises SIGPIPE.
SORVANE_EXPORT std::size_t write(SocketHandle sock, const SocketBuffer& buffer);

/// Owns one socket handle, with the state and error code of the attempt that
/// created it. Exactly one object owns a handle: copy construction and
/// assignment move it (the source is left without a socket, SOCKET_CLOSED,
/// error 0), and the destructor closes it. State and error describe only
/// the creating attempt; closing leaves them as they are.
///
/// Thread-compatible: one object must not be used from two threads at once.
class SORVANE_EXPORT AbstractSocket {
 public:
  /// No socket: INVALID_SOCKET_VALUE, SOCKET_CLOSED, error 0.
  AbstractSocket();
  /// Owns sock, recording the state and error of the attempt that made it.
  AbstractSocket(SocketHandle sock, SocketState state, int err);
  /// Moves the handle out of other.
  AbstractSocket(const AbstractSocket& other);
  /// Unless other is this object: closes the own handle, then moves other's.
  AbstractSocket& operator=(const AbstractSocket& other);
  /// Closes the handle if there is one.
  virtual ~AbstractSocket() = 0;

  /// Closes the handle if there is one.
  virtual void close();
  /// Whether there is a handle.
  virtual bool isOpen() const;

  /// The local port the socket is bound to (useful after listening on port
  /// 0, which lets the system choose); -1 without a socket.
  int getLocalPort() const;

 protected:
  /// Takes over other's handle, state and error and resets other to no
  /// socket, SOCKET_CLOSED, 0.
  virtual void copy(const AbstractSocket& other);

  /// mutable because copies empty their const source.
  mutable SocketHandle sock;
  mutable SocketState state;  ///< SOCKET_OK when the creating attempt succeeded, else why it failed
  /// The system's error code after a failed open (errno on POSIX, the
  /// Windows Sockets error on Windows), else 0.
  mutable int err;

  /// The TLS session over the handle, once Socket::startTls or
  /// Socket::acceptTls has made one; it moves and closes with the handle.
  struct TlsSession;
  /// The session, or null for a plain connection.
  mutable TlsSession* tls;
};

/// A connected TCP stream, or nothing. A failed read or write closes it, so
/// the owner sees isOpen() false and reconnects by assigning a new Socket.
class SORVANE_EXPORT Socket : public AbstractSocket {
 public:
  Socket();
  /// Owns sock, as the AbstractSocket constructor does.
  Socket(SocketHandle sock, SocketState state, int err);
  /// Connects to address (host name or dotted-decimal IPv4) and port. On
  /// failure the socket is not open and err holds the system's error code.
  Socket(const std::string& address, int port);
  /// As above, but the connection attempt gives up after
  /// connectTimeoutMilliseconds, however large (0 or less: the system's own
  /// time-out, which is about two minutes for a server that does not
  /// answer).
  Socket(const std::string& address, int port, long connectTimeoutMilliseconds);
  ///@{
  /// Move the connection, as AbstractSocket's copy does.
  Socket(const Socket& other);
  Socket& operator=(const Socket& other);
  ///@}
  ~Socket() override;

  /// Fills the whole of buffer; true once every byte arrived, with the
  /// buffer's size set to the count. When the peer closes first or the read
  /// fails, closes the socket and returns false.
  virtual bool read(SocketBuffer& buffer);
  /// Sends the whole of buffer; true when every byte went. On failure closes
  /// the socket and returns false.
  virtual bool write(const SocketBuffer& buffer);

  /// Runs the TLS client handshake with host:port over this connection,
  /// within timeoutMilliseconds (0 or less: no bound), and checks the
  /// server as options ask; from then on read, write and waitForData go
  /// through TLS, and close sends close_notify first. On failure closes the
  /// socket, stores the reason in *error ("TLS: certificate of HOST is not
  /// trusted (...)") and returns false: nothing is ever sent in the clear.
  bool startTls(const TlsClientOptions& options, const std::string& host, int port,
                long timeoutMilliseconds, std::string* error);
  /// Runs the TLS server handshake over this accepted connection with the
  /// context's certificate (and its check of the client's), within
  /// timeoutMilliseconds. On failure closes the socket, stores the reason in
  /// *error and returns false.
  bool acceptTls(const TlsServerContext& context, long timeoutMilliseconds, std::string* error);
  /// The negotiated TLS protocol ("TLSv1.2", "TLSv1.3"); empty for a plain
  /// connection or none.
  std::string getTlsProtocol() const;

  /// Whether Nagle's algorithm is off on this connection; false when there
  /// is none.
  bool getTcpNoDelay() const;

  /// A check that costs one system call and never blocks: true when the
  /// peer of this connection, which is only written to, has hung up or reset
  /// it (for instance a server that restarted meanwhile); false while it
  /// looks alive, and when there is no connection. Data the peer sent stays
  /// unread.
  bool peerHasGone() const;

  /// Waits up to timeoutMilliseconds for something to read (data, or the
  /// end of the stream): true when there is, false when the time ran out,
  /// on error, and when there is no connection. Any positive value is
  /// waited out in full (a longer wait than one system call takes is made
  /// of several); 0 or less only checks.
  bool waitForData(long timeoutMilliseconds) const;

  /// Closes the TLS session (close_notify) if there is one, then the
  /// handle.
  void close() override;
};

/// A listening TCP socket that hands out the connections it accepts.
class SORVANE_EXPORT ServerSocket : public AbstractSocket {
 public:
  /// Listens on port on every IPv4 interface.
  explicit ServerSocket(int port);
  /// Listens on port on one local address only, such as "127.0.0.1".
  ServerSocket(int port, const std::string& address);
  ///@{
  /// Move the listening handle, as AbstractSocket's copy does.
  ServerSocket(const ServerSocket& other);
  ServerSocket& operator=(const ServerSocket& other);
  ///@}
  ~ServerSocket() override;

  /// Blocks until a client connects. The result has state SOCKET_OK and
  /// error 0 even when the accept failed; it is then not open.
  Socket accept();
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_SOCKET_H
