/*
 * Fills TLS options from configuration keys and wraps one platform TLS session in an object that
 * closes it. connect and accept finish the handshake before they build a stream, and build none
 * without a session, so the other methods can use session_ unchecked. The socket must stay open
 * until the stream is destroyed, because the destructor still sends close_notify over it.
 */
#include "net/tlsstream.h"

namespace sorvane {
namespace net {

void TlsOptions::read(const helpers::Properties& properties,
                      const std::function<void(const std::string&, const std::string&)>& warn) {
  if (properties.exists("TlsCAFile")) caFile = properties.getProperty("TlsCAFile");
  if (properties.exists("TlsServerName")) serverName = properties.getProperty("TlsServerName");
  if (properties.exists("TlsCertFile")) certFile = properties.getProperty("TlsCertFile");
  if (properties.exists("TlsKeyFile")) keyFile = properties.getProperty("TlsKeyFile");
  if (properties.exists("TlsVerify")) {
    const std::string value = properties.getProperty("TlsVerify");
    // Only these spellings match: "tRue" or "1" goes to warn and leaves verify as it was.
    if (value == "true" || value == "TRUE" || value == "True") {
      verify = true;
    } else if (value == "false" || value == "FALSE" || value == "False") {
      verify = false;
    } else {
      warn("TlsVerify", value);
    }
  }
  if (properties.exists("TlsMinVersion")) {
    const std::string value = properties.getProperty("TlsMinVersion");
    if (value == "1.2") {
      requireTls13 = false;
    } else if (value == "1.3") {
      requireTls13 = true;
    } else {
      warn("TlsMinVersion", value);
    }
  }
}

std::unique_ptr<TlsStream> TlsStream::connect(platform::SocketHandle socket,
                                              const helpers::TlsClientOptions& options, const std::string& host,
                                              int port, long timeoutMilliseconds,
                                              std::string* error) {
  platform::TlsClientSettings settings;
  settings.caFile = options.caFile;
  settings.serverName = tlsNameFor(options, host);
  settings.certFile = options.certFile;
  settings.keyFile = options.keyFile;
  settings.verify = options.verify;
  settings.requireTls13 = options.requireTls13;
  platform::TlsSession* session = platform::tlsConnect(
      socket, settings, host + ":" + std::to_string(port), timeoutMilliseconds, error);
  if (session == nullptr) return nullptr;
  return std::unique_ptr<TlsStream>(new TlsStream(session));
}

std::unique_ptr<TlsStream> TlsStream::accept(platform::SocketHandle socket,
                                             platform::TlsServer* server, const std::string& peer,
                                             long timeoutMilliseconds, std::string* error) {
  platform::TlsSession* session =
      platform::tlsAccept(server, socket, peer, timeoutMilliseconds, error);
  if (session == nullptr) return nullptr;
  return std::unique_ptr<TlsStream>(new TlsStream(session));
}

bool TlsStream::hasPendingData() const { return platform::tlsHasPendingData(session_); }

TlsStream::~TlsStream() { platform::tlsClose(session_); }

bool TlsStream::sendAll(const char* data, std::size_t size) {
  // tlsSend returns size or -1, never a partial count, so no loop is needed here.
  return platform::tlsSend(session_, data, size) == static_cast<long>(size);
}

long TlsStream::receive(char* data, std::size_t size) {
  // Blocks until data comes, and 0 is the end of the stream, not a time-out. A caller that needs a
  // bound checks hasPendingData first, then waits on the socket.
  return platform::tlsReceive(session_, data, size);
}

std::string TlsStream::protocol() const { return platform::tlsProtocol(session_); }

}  // namespace net
}  // namespace sorvane
