// The platform layer's TLS on POSIX systems: OpenSSL 3, over the library's
// own sockets. The socket is read and written through a BIO of this file
// that sends with MSG_NOSIGNAL, so that a peer gone away never raises
// SIGPIPE (OpenSSL's socket BIO writes with write()).
#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

class TlsSession {
 public:
  TlsSession(SSL_CTX* context, SSL* connection, int descriptor)
      : ctx(context), ssl(connection), fd(descriptor) {}
  ~TlsSession() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  SSL_CTX* ctx;  // owned; one context per client session, shared for servers
  SSL* ssl;      // owned
  int fd;        // borrowed
};

class TlsServer {
 public:
  explicit TlsServer(SSL_CTX* context) : ctx(context) {}
  ~TlsServer() { SSL_CTX_free(ctx); }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  SSL_CTX* ctx;
};

namespace {

typedef std::chrono::steady_clock Clock;

// --- The socket BIO ---------------------------------------------------------

int bioWrite(BIO* bio, const char* data, int size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t sent;
  do {
    sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int bioRead(BIO* bio, char* data, int size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t received;
  do {
    received = ::recv(fd, data, static_cast<size_t>(size), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(received);
}

long bioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  // Writes go straight to the socket: nothing to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// The method table, made once for the process.
BIO_METHOD* socketBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sorvane socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_ctrl(m, bioControl);
      BIO_meth_set_create(m, bioCreate);
    }
    return m;
  }();
  return method;
}

bool attachSocket(SSL* ssl, int fd) {
  BIO_METHOD* method = socketBioMethod();
  if (method == nullptr) return false;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return false;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_set_bio(ssl, bio, bio);  // the session owns it
  return true;
}

// --- Helpers ------------------------------------------------------------------

bool setBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

// The reason of the first error in OpenSSL's queue of this thread (the
// queue is emptied), or fallback.
std::string openSslReason(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool isIpAddress(const std::string& name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address) == 1;
}

bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[text.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool isPkcs12(const std::string& path) { return endsWith(path, ".p12") || endsWith(path, ".pfx"); }

// A private key must be the owner's alone: refused when its group or others
// have any access to it.
bool checkKeyFilePrivate(const std::string& path, std::string* error) {
  struct stat facts;
  if (::stat(path.c_str(), &facts) != 0) {
    *error = "TLS: cannot read the key file " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
    *error = "TLS: the key file " + path + " may be read by others than its owner (mode " +
             mode + "); refused: make it accessible to its owner only (chmod 600)";
    return false;
  }
  return true;
}

// Loads a certificate and its key into ctx: PEM files, or one PKCS#12 file
// without a password when keyFile is empty.
bool useCertificate(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile,
                    std::string* error) {
  if (keyFile.empty()) {
    if (!isPkcs12(certFile)) {
      *error = "TLS: no key file for the certificate " + certFile +
               " (give a key file, or a PKCS#12 file .p12/.pfx holding both)";
      return false;
    }
    if (!checkKeyFilePrivate(certFile, error)) return false;
    FILE* file = std::fopen(certFile.c_str(), "rb");
    if (file == nullptr) {
      *error = "TLS: cannot read the certificate file " + certFile + " (" +
               std::strerror(errno) + ")";
      return false;
    }
    PKCS12* bundle = d2i_PKCS12_fp(file, nullptr);
    std::fclose(file);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool parsed = bundle != nullptr &&
                        (PKCS12_parse(bundle, "", &key, &certificate, &chain) == 1 ||
                         PKCS12_parse(bundle, nullptr, &key, &certificate, &chain) == 1);
    PKCS12_free(bundle);
    bool used = parsed && certificate != nullptr && key != nullptr &&
                SSL_CTX_use_certificate(ctx, certificate) == 1 &&
                SSL_CTX_use_PrivateKey(ctx, key) == 1;
    for (int i = 0; used && chain != nullptr && i < sk_X509_num(chain); ++i) {
      X509* extra = sk_X509_value(chain, i);
      if (SSL_CTX_add1_chain_cert(ctx, extra) != 1) used = false;
    }
    if (!used) {
      *error = "TLS: cannot use the PKCS#12 file " + certFile + " (" +
               openSslReason("not a PKCS#12 file without a password") + ")";
    }
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(chain, X509_free);
    return used;
  }
  if (!checkKeyFilePrivate(keyFile, error)) return false;
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = "TLS: cannot use the certificate file " + certFile + " (" +
             openSslReason("not a PEM certificate") + ")";
    return false;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "TLS: cannot use the key file " + keyFile + " (" + openSslReason("not a PEM key") +
             ")";
    return false;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = "TLS: the key file " + keyFile + " does not belong to the certificate " + certFile;
    ERR_clear_error();
    return false;
  }
  return true;
}

// A date of an ASN.1 time as YYYY-MM-DD; empty when it cannot be read.
std::string dateOf(const ASN1_TIME* time) {
  struct tm parts;
  std::memset(&parts, 0, sizeof parts);
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::string();
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return text;
}

// What the verification of the server's chain found first, recorded by the
// verify callback for the message.
struct VerifyFinding {
  int error = X509_V_OK;
  std::string notAfter;   // of the certificate that failed
  std::string notBefore;
};

int findingIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int recordVerifyFinding(int ok, X509_STORE_CTX* store) {
  if (ok == 1) return 1;
  SSL* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  VerifyFinding* finding =
      ssl == nullptr ? nullptr : static_cast<VerifyFinding*>(SSL_get_ex_data(ssl, findingIndex()));
  if (finding != nullptr && finding->error == X509_V_OK) {
    finding->error = X509_STORE_CTX_get_error(store);
    X509* failed = X509_STORE_CTX_get_current_cert(store);
    if (failed != nullptr) {
      finding->notAfter = dateOf(X509_get0_notAfter(failed));
      finding->notBefore = dateOf(X509_get0_notBefore(failed));
    }
  }
  return 0;
}

std::string verifyMessage(const VerifyFinding& finding, const std::string& name) {
  const std::string subject = "TLS: certificate of " + name + " ";
  switch (finding.error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return subject + "does not match the name " + name;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return subject + "expired on " + finding.notAfter;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return subject + "is not valid before " + finding.notBefore;
    default:
      return subject + "is not trusted (" +
             X509_verify_cert_error_string(finding.error) + ")";
  }
}

long remainingMilliseconds(Clock::time_point deadline, bool bounded) {
  if (!bounded) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

// Waits until the socket is ready for what OpenSSL asked (SSL_ERROR_WANT_*);
// false when the deadline passed first.
bool waitFor(int fd, int sslError, Clock::time_point deadline, bool bounded) {
  pollfd entry;
  entry.fd = fd;
  entry.events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  for (;;) {
    const long left = remainingMilliseconds(deadline, bounded);
    if (bounded && left == 0) return false;
    entry.revents = 0;
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // let the next call report the error
  }
}

// Why a handshake step failed, in the user's words.
std::string handshakeFailure(SSL* ssl, int result, const std::string& peer) {
  const int sslError = SSL_get_error(ssl, result);
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
    const unsigned long queued = ERR_peek_error();
    if (queued == 0) {
      ERR_clear_error();
      return "TLS: " + peer + " closed the connection during the handshake";
    }
  }
  return "TLS: handshake with " + peer + " failed (" + openSslReason("unknown error") + ")";
}

// Drives a handshake (SSL_connect or SSL_accept) on a non-blocking socket
// until it completes, fails or the deadline passes.
template <class Step>
bool driveHandshake(SSL* ssl, int fd, Step step, Clock::time_point deadline, bool bounded,
                    const std::string& peer, long timeout, std::string* error) {
  for (;;) {
    const int result = step(ssl);
    if (result == 1) return true;
    const int sslError = SSL_get_error(ssl, result);
    if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
      if (!waitFor(fd, sslError, deadline, bounded)) {
        *error = "TLS: handshake with " + peer + " timed out after " + std::to_string(timeout) +
                 " ms";
        return false;
      }
      continue;
    }
    *error = handshakeFailure(ssl, result, peer);
    return false;
  }
}

// Whether the server sent a CertificateRequest, seen by the message callback.
int certificateRequestIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void watchHandshakeMessages(int writing, int /*version*/, int contentType, const void* buffer,
                            size_t length, SSL* ssl, void* /*argument*/) {
  if (writing != 0 || contentType != SSL3_RT_HANDSHAKE || length == 0) return;
  if (static_cast<const unsigned char*>(buffer)[0] == SSL3_MT_CERTIFICATE_REQUEST) {
    SSL_set_ex_data(ssl, certificateRequestIndex(), ssl);  // any non-null value
  }
}

// How long to wait for a refusal after the handshake. An OpenSSL server
// answers at once with its session tickets; a GnuTLS server sends nothing
// when it accepts, so the wait ends only at its limit. A refusal comes
// within about the time the handshake took (one round trip and the check of
// the certificate), so the limit is four handshakes, at least half a second,
// and never past the connect time-out.
Clock::time_point refusalDeadline(Clock::time_point started, Clock::time_point deadline,
                                  bool bounded) {
  const Clock::time_point now = Clock::now();
  Clock::duration wait = 4 * (now - started);
  if (wait < std::chrono::milliseconds(500)) wait = std::chrono::milliseconds(500);
  const Clock::time_point limit = now + wait;
  return bounded && deadline < limit ? deadline : limit;
}

// After a handshake in which the server asked for a certificate: reads
// until the server's first record has been processed (TLS 1.3's session
// tickets, or the alert that refuses the client), or the server hangs up
// (a collector that checks the certificate itself once the handshake is
// done, as rsyslog's gtls driver does), within the deadline.
// Application data the server might send this early is not expected from a
// collector and is dropped.
bool checkAfterHandshake(SSL* ssl, int fd, Clock::time_point deadline, bool bounded,
                         const std::string& peer, std::string* error) {
  for (;;) {
    if (!waitFor(fd, SSL_ERROR_WANT_READ, deadline, bounded)) return true;  // nothing came
    char discard[256];
    const int result = SSL_read(ssl, discard, sizeof discard);
    if (result > 0) return true;
    const int sslError = SSL_get_error(ssl, result);
    if (sslError == SSL_ERROR_WANT_READ) {
      // A record was processed (a ticket) and nothing else waits: accepted.
      if (SSL_pending(ssl) == 0 && ::recv(fd, discard, 1, MSG_PEEK | MSG_DONTWAIT) < 0) {
        return true;
      }
      continue;
    }
    if (sslError == SSL_ERROR_WANT_WRITE) continue;
    if (sslError == SSL_ERROR_ZERO_RETURN ||
        (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
      ERR_clear_error();
      *error = "TLS: " + peer + " closed the connection after the handshake (the client " +
               "certificate was not accepted)";
      return false;
    }
    *error = "TLS: " + peer + " refused the connection after the handshake (" +
             openSslReason("unknown error") + ")";
    return false;
  }
}

}  // namespace

TlsSession* tlsConnect(SocketHandle handle, const TlsClientSettings& settings,
                       const std::string& peer, long timeoutMilliseconds, std::string* error) {
  const int fd = static_cast<int>(handle);
  const bool bounded = timeoutMilliseconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    *error = "TLS: cannot set up a client (" + openSslReason("out of memory") + ")";
    return nullptr;
  }
  std::unique_ptr<TlsSession> session(new TlsSession(ctx, nullptr, fd));
  SSL_CTX_set_min_proto_version(ctx, settings.requireTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (settings.verify) {
    const bool loaded = settings.caFile.empty()
                            ? SSL_CTX_set_default_verify_paths(ctx) == 1
                            : SSL_CTX_load_verify_locations(ctx, settings.caFile.c_str(),
                                                            nullptr) == 1;
    if (!loaded) {
      *error = settings.caFile.empty()
                   ? "TLS: cannot load the system's certificate authorities (" +
                         openSslReason("unknown error") + ")"
                   : "TLS: cannot read the CA file " + settings.caFile + " (" +
                         openSslReason("no PEM certificates") + ")";
      return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, recordVerifyFinding);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!settings.certFile.empty() &&
      !useCertificate(ctx, settings.certFile, settings.keyFile, error)) {
    return nullptr;
  }
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr || !attachSocket(ssl, fd)) {
    SSL_free(ssl);
    *error = "TLS: cannot set up a client (" + openSslReason("out of memory") + ")";
    return nullptr;
  }
  session->ssl = ssl;
  VerifyFinding finding;
  SSL_set_ex_data(ssl, findingIndex(), &finding);
  SSL_set_ex_data(ssl, certificateRequestIndex(), nullptr);
  SSL_set_msg_callback(ssl, watchHandshakeMessages);
  const bool ipTarget = isIpAddress(settings.serverName);
  if (!ipTarget && !settings.serverName.empty()) {
    // SSL_set_tlsext_host_name, without the macro's C cast.
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(settings.serverName.c_str()));
  }
  if (settings.verify) {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = ipTarget ? X509_VERIFY_PARAM_set1_ip_asc(parameters,
                                                                settings.serverName.c_str()) == 1
                                : SSL_set1_host(ssl, settings.serverName.c_str()) == 1;
    if (!named) {
      *error = "TLS: cannot check the name " + settings.serverName;
      return nullptr;
    }
  }
  if (!setBlocking(fd, false)) {
    *error = "TLS: cannot prepare the connection to " + peer + " (" + std::strerror(errno) + ")";
    return nullptr;
  }
  const Clock::time_point started = Clock::now();
  bool ok = driveHandshake(
      ssl, fd, [](SSL* s) { return SSL_connect(s); }, deadline, bounded, peer,
      timeoutMilliseconds, error);
  if (!ok && finding.error != X509_V_OK) *error = verifyMessage(finding, settings.serverName);
  if (ok && SSL_get_ex_data(ssl, certificateRequestIndex()) != nullptr) {
    ok = checkAfterHandshake(ssl, fd, refusalDeadline(started, deadline, bounded), true, peer,
                             error);
  }
  SSL_set_msg_callback(ssl, nullptr);
  SSL_set_ex_data(ssl, findingIndex(), nullptr);
  setBlocking(fd, true);
  if (!ok) return nullptr;
  return session.release();
}

TlsServer* tlsServerCreate(const TlsServerSettings& settings, std::string* error) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    *error = "TLS: cannot set up a server (" + openSslReason("out of memory") + ")";
    return nullptr;
  }
  std::unique_ptr<TlsServer> server(new TlsServer(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (!useCertificate(ctx, settings.certFile, settings.keyFile, error)) return nullptr;
  if (!settings.clientCaFile.empty()) {
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(settings.clientCaFile.c_str());
    if (names == nullptr ||
        SSL_CTX_load_verify_locations(ctx, settings.clientCaFile.c_str(), nullptr) != 1) {
      sk_X509_NAME_pop_free(names, X509_NAME_free);
      *error = "TLS: cannot read the client CA file " + settings.clientCaFile + " (" +
               openSslReason("no PEM certificates") + ")";
      return nullptr;
    }
    SSL_CTX_set_client_CA_list(ctx, names);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return server.release();
}

void tlsServerDestroy(TlsServer* server) { delete server; }

TlsSession* tlsAccept(TlsServer* server, SocketHandle handle, const std::string& peer,
                      long timeoutMilliseconds, std::string* error) {
  const int fd = static_cast<int>(handle);
  const bool bounded = timeoutMilliseconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  ERR_clear_error();
  SSL* ssl = SSL_new(server->ctx);
  if (ssl == nullptr || !attachSocket(ssl, fd)) {
    SSL_free(ssl);
    *error = "TLS: cannot set up a session (" + openSslReason("out of memory") + ")";
    return nullptr;
  }
  SSL_CTX_up_ref(server->ctx);
  std::unique_ptr<TlsSession> session(new TlsSession(server->ctx, ssl, fd));
  if (!setBlocking(fd, false)) {
    *error = "TLS: cannot prepare the connection of " + peer;
    return nullptr;
  }
  const bool ok = driveHandshake(
      ssl, fd, [](SSL* s) { return SSL_accept(s); }, deadline, bounded, peer,
      timeoutMilliseconds, error);
  setBlocking(fd, true);
  if (!ok) return nullptr;
  return session.release();
}

long tlsSend(TlsSession* session, const char* data, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    std::size_t chunk = size - total;
    if (chunk > 1u << 30) chunk = 1u << 30;
    const int written = SSL_write(session->ssl, data + total, static_cast<int>(chunk));
    if (written <= 0) {
      ERR_clear_error();
      return -1;
    }
    total += static_cast<std::size_t>(written);
  }
  return static_cast<long>(total);
}

long tlsReceive(TlsSession* session, char* data, std::size_t size) {
  const int wanted = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
  const int received = SSL_read(session->ssl, data, wanted);
  if (received > 0) return received;
  const int sslError = SSL_get_error(session->ssl, received);
  const bool ended = sslError == SSL_ERROR_ZERO_RETURN ||
                     (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0);
  ERR_clear_error();
  return ended ? 0 : -1;
}

bool tlsHasPendingData(TlsSession* session) { return SSL_pending(session->ssl) > 0; }

std::string tlsProtocol(TlsSession* session) { return SSL_get_version(session->ssl); }

void tlsClose(TlsSession* session) {
  if (session == nullptr) return;
  // close_notify, without waiting for the peer's: the socket is closed
  // right after, and a full send buffer must not hold the caller up.
  if (setBlocking(session->fd, false)) {
    SSL_shutdown(session->ssl);
    setBlocking(session->fd, true);
  }
  ERR_clear_error();
  delete session;
}

}  // namespace platform
}  // namespace sorvane
