// The event log on Linux: the system log. Each report is one datagram in the
// traditional BSD syslog format,
//   <PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT            (the local log socket)
//   <PRI>Mmm dd hh:mm:ss HOST TAG[PID]: TEXT       (UDP to a log server)
// with PRI = facility user (1) * 8 + severity, the time in local time, the
// event source as TAG and TEXT exactly as given. A local daemon stamps its
// own host name; a remote one is told ours, as relays do. Sources are
// registered within the process only, since there is no registry.
#include <errno.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

const char kDefaultLogSocket[] = "/dev/log";
// Names another local log socket: for a daemon listening elsewhere, and for
// tests, which bind their own.
const char kLogSocketVariable[] = "SORVANE_SYSLOG_SOCKET";
const char kDefaultSyslogPort[] = "514";

const int kFacilityUser = 1;
const int kSeverityError = 3;
const int kSeverityWarning = 4;
const int kSeverityInformation = 6;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What a handle from openEventSource points to. The address is resolved once
// at open, so that a reconnection on the logging path never looks a name up.
struct SyslogTarget {
  int fd;  // -1 while not connected
  bool remote;
  sockaddr_storage address;
  socklen_t addressLength;
  std::string tag;
  std::string hostName;  // sent to remote servers only
};

// Sources registered so far in this process, as (log, source).
struct Registrations {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> known;  // guarded by mutex
};

Registrations& registrations() {
  static Registrations instance;
  return instance;
}

bool connectTarget(SyslogTarget* target) {
  const int fd = socket(target->address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target->address), target->addressLength) !=
      0) {
    ::close(fd);
    return false;
  }
  target->fd = fd;
  return true;
}

void disconnectTarget(SyslogTarget* target) {
  if (target->fd >= 0) ::close(target->fd);
  target->fd = -1;
}

bool localSocketAddress(SyslogTarget* target) {
  // Not taken from the environment of a set-user-id or set-group-id
  // program, whose caller must not be able to divert its log.
  const char* configured = secure_getenv(kLogSocketVariable);
  const std::string path =
      configured != nullptr && configured[0] != '\0' ? configured : kDefaultLogSocket;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::memcpy(&target->address, &address, sizeof address);
  target->addressLength = sizeof address;
  return true;
}

// Splits "host", "host:port", "[v6-address]" or "[v6-address]:port"; a bare
// IPv6 address (more than one colon, no brackets) is a host without port.
// The port must be a number from 1 to 65535.
bool splitServer(const std::string& server, std::string* host, std::string* port) {
  std::string portText = kDefaultSyslogPort;
  if (!server.empty() && server[0] == '[') {
    const std::string::size_type end = server.find(']');
    if (end == std::string::npos) return false;
    *host = server.substr(1, end - 1);
    const std::string rest = server.substr(end + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    const std::string::size_type colon = server.find(':');
    if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos) {
      *host = server;
    } else {
      *host = server.substr(0, colon);
      portText = server.substr(colon + 1);
    }
  }
  if (host->empty() || portText.empty() || portText.size() > 5) return false;
  long number = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return false;
  *port = portText;
  return true;
}

bool remoteAddress(const std::string& server, SyslogTarget* target) {
  std::string host;
  std::string port;
  if (!splitServer(server, &host, &port)) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  bool usable = false;
  for (const addrinfo* candidate = found; candidate != nullptr && !usable;
       candidate = candidate->ai_next) {
    if (candidate->ai_addrlen > sizeof target->address) continue;
    std::memcpy(&target->address, candidate->ai_addr, candidate->ai_addrlen);
    target->addressLength = candidate->ai_addrlen;
    usable = connectTarget(target);
  }
  freeaddrinfo(found);
  return usable;
}

std::string localHostName() {
  char buffer[256];
  if (gethostname(buffer, sizeof buffer) != 0) return "localhost";
  buffer[sizeof buffer - 1] = '\0';
  return buffer[0] != '\0' ? std::string(buffer) : std::string("localhost");
}

int severityOf(unsigned short type) {
  switch (type) {
    case kEventTypeError:
      return kSeverityError;
    case kEventTypeWarning:
      return kSeverityWarning;
    default:
      return kSeverityInformation;
  }
}

std::string composeEntry(const SyslogTarget& target, int severity, const std::string& text) {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    std::memset(&local, 0, sizeof local);
    local.tm_mday = 1;
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d",
                kMonthNames[local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string entry;
  entry.reserve(target.tag.size() + target.hostName.size() + text.size() + 48);
  entry += '<';
  entry += std::to_string(kFacilityUser * 8 + severity);
  entry += '>';
  entry += stamp;
  entry += ' ';
  if (target.remote) {
    entry += target.hostName;
    entry += ' ';
  }
  entry += target.tag;
  entry += '[';
  entry += std::to_string(getpid());
  entry += "]: ";
  entry += text;
  return entry;
}

}  // namespace

void* copyProcessUserSid() { return nullptr; }

void releaseUserSid(void* /*sid*/) {}

bool addEventSourceRegistration(const std::string& log, const std::string& source) {
  Registrations& table = registrations();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.known.insert(std::make_pair(log, source)).second;
}

void* openEventSource(const std::string& server, const std::string& source) {
  SyslogTarget* target = new SyslogTarget;
  target->fd = -1;
  target->remote = !server.empty();
  std::memset(&target->address, 0, sizeof target->address);
  target->addressLength = 0;
  target->tag = source;
  bool opened = false;
  if (target->remote) {
    target->hostName = localHostName();
    opened = remoteAddress(server, target);
  } else {
    // A missing socket (no log daemon, as in many containers) fails here,
    // as a failed registration does on Windows.
    opened = localSocketAddress(target) && connectTarget(target);
  }
  if (!opened) {
    disconnectTarget(target);
    delete target;
    return nullptr;
  }
  return target;
}

// A syslog line has no place for the category, the identifier or a user.
bool reportEvent(void* handle, unsigned short type, unsigned short /*category*/,
                 unsigned long /*eventId*/, void* /*userSid*/, const std::string& text) {
  SyslogTarget* target = static_cast<SyslogTarget*>(handle);
  if (target == nullptr) return false;
  const std::string entry = composeEntry(*target, severityOf(type), text);
  // A log daemon that restarts binds a new socket at the same path, and the
  // old connection then refuses: connect again and resend once, so that
  // entries are not lost from then on. The same holds for a server that
  // answered an earlier datagram with "port unreachable".
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (target->fd < 0 && !connectTarget(target)) return false;
    ssize_t sent;
    do {
      sent = send(target->fd, entry.data(), entry.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return static_cast<size_t>(sent) == entry.size();
    const int error = errno;
    if (error != ECONNREFUSED && error != ENOTCONN && error != ECONNRESET && error != EPIPE) {
      return false;
    }
    disconnectTarget(target);
  }
  return false;
}

void closeEventSource(void* handle) {
  SyslogTarget* target = static_cast<SyslogTarget*>(handle);
  if (target == nullptr) return;
  disconnectTarget(target);
  delete target;
}

}  // namespace platform
}  // namespace sorvane
