/*
 * Checks the event log appender from the outside, by the lines it writes to the console and by
 * what reaches the log itself. A test builds an appender, often as a Probe, inside capture,
 * compares the captured text exactly, then logs events and looks at the outcome. On Windows the
 * outcome is read back from the registry; elsewhere a Receiver socket owned by the test takes the
 * syslog datagram and parse splits it. The order counts: the fixture names the socket path and the
 * Receiver binds it before an appender that should open is built. The environment variable, the
 * debugging switch and the level names belong to the whole process, so these tests must not run
 * side by side in one process.
 */
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/nteventlogappender.h>
#include <sorvane/patternlayout.h>
#include <sorvane/spi/loggingevent.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#endif

#include "testing_support.h"

using sorvane::LogLevel;
using sorvane::NTEventLogAppender;
using sorvane::helpers::LogLog;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::capture;

namespace {

// A level of the application's own between WARN and ERROR, with a name.
const LogLevel NOTICE_LOG_LEVEL = 35000;

// Gives an empty string for every level but 35000, and the tests below still expect names such as
// WARN and INFO in the entries while this method is installed.
std::string noticeName(LogLevel level) { return level == NOTICE_LOG_LEVEL ? "NOTICE" : ""; }

void nameTheNoticeLevel() {
  // SetUp calls this before every test, but a static local is initialised only once per process,
  // so the method is pushed a single time however many tests run.
  [[maybe_unused]] static const bool pushed = [] {
    sorvane::getLogLevelManager().pushToStringMethod(noticeName);
    return true;
  }();
}

// The fixed logger name is what %c prints in the subclass test further down. The null file and the
// line -1 stand for an event without a source location.
InternalLoggingEvent event(LogLevel level, const std::string& message) {
  return InternalLoggingEvent("app.eventlog", level, message, nullptr, -1);
}

Properties props(std::initializer_list<std::pair<std::string, std::string>> entries) {
  Properties p;
  for (const auto& e : entries) p.setProperty(e.first, e.second);
  return p;
}

// A name no earlier run can have registered: the registry of a wine prefix
// outlives the test process.
std::string uniqueName(const std::string& stem) {
  // Seeded once and then advanced, so two calls in one run differ as well. The hexadecimal number
  // has up to 16 digits and no leading zeros, so the length of a name varies; tests that need an
  // exact length pad from size(). The generator has no lock of its own, and the tests call this
  // from their main thread only.
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream name;
  name << stem << "-" << std::hex << generator();
  return name.str();
}

// The protected parts of the appender, made reachable.
class Probe : public NTEventLogAppender {
 public:
  using NTEventLogAppender::NTEventLogAppender;

  unsigned short type(LogLevel level) { return getEventType(event(level, "")); }
  unsigned short category(LogLevel level) { return getEventCategory(event(level, "")); }
  // Bypasses doAppend's closed check, as a subclass may.
  void appendDirectly(const InternalLoggingEvent& e) {
    // Holds the appender's own mutex around append, since the direct call goes round doAppend.
    sorvane::thread::Guard guard(objectMutex);
    append(e);
  }
  // Open means a handle is held. A missing source, a refused name, an unreachable server and a
  // closed appender are all expected to give false here.
  bool isOpen() {
    sorvane::thread::Guard guard(objectMutex);
    return eventLogHandle != nullptr;
  }
  std::string logName() const { return log; }
};

// What a block wrote with internal debugging on, so that debug lines show.
template <class Body>
sorvane_test::Captured captureWithDebugLines(Body body) {
  // The switch sits on the shared LogLog object and is set to false afterwards, not back to its
  // earlier value, so calls of this helper must not be nested.
  LogLog::getLogLog()->setInternalDebugging(true);
  sorvane_test::Captured seen = capture(body);
  LogLog::getLogLog()->setInternalDebugging(false);
  return seen;
}

// The debug line is the tests' only sign, on both platforms, that a source was newly registered.
// It is expected in the captured standard output, while warnings are expected in the error output.
std::string registeredLine(const std::string& log, const std::string& source) {
  return "sorvane: NTEventLogAppender::addRegistryInfo()- Registered the event source [" + source +
         "] in the log [" + log + "].\n";
}

const char kNotOpened[] = "sorvane:WARN NT EventLog not opened.\n";

#if defined(_WIN32)

// --- The registry, read back --------------------------------------------------

std::string keyPath(const std::string& log, const std::string& source = "") {
  // Without a source this is the key of the log itself; with one it is the key below it, so log
  // "A" and source "B" end in EventLog\A\B.
  std::string path = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + log;
  if (!source.empty()) path += "\\" + source;
  return path;
}

bool keyExists(const std::string& path) {
  HKEY key = nullptr;
  // Any failure to open counts as absent, a refused access as much as a missing key.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

struct RegistryValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::string data;  // the raw bytes
};

RegistryValue readValue(const std::string& path, const char* valueName) {
  RegistryValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return value;
  }
  DWORD size = 0;
  // Asks twice: the first call has no buffer and only yields the size, the second fills a buffer
  // of that size. If the key or the value is missing, present stays false, which tells it apart
  // from a value with empty data.
  if (RegQueryValueExA(key, valueName, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExA(key, valueName, nullptr, &value.type, bytes.data(), &size) ==
        ERROR_SUCCESS) {
      value.present = true;
      // The bytes are kept as stored, so a REG_SZ value includes its terminating NUL and expected
      // strings must count it: "own.dll" is compared with 8 characters, not 7.
      value.data.assign(reinterpret_cast<const char*>(bytes.data()), size);
    }
  }
  RegCloseKey(key);
  return value;
}

// The number in the machine's own byte order, as the registry returns it; 7 becomes 07 00 00 00 on
// a little-endian machine.
std::string dwordBytes(DWORD number) {
  return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

// The source key (and the test's own log key) removed at the end of a test.
class RegistryCleanup {
 public:
  // Declare it before the appenders of a test: locals are destroyed in reverse order, so the
  // appenders are released before their key goes. Pass ownLog as false for a log the system owns,
  // such as Application, or its key would be a target for deletion too.
  RegistryCleanup(std::string log, std::string source, bool ownLog)
      : log_(std::move(log)), source_(std::move(source)), ownLog_(ownLog) {}
  ~RegistryCleanup() {
    // The source goes first because RegDeleteKeyA does not delete a key that still has subkeys.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath(log_, source_).c_str());
    if (ownLog_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath(log_).c_str());
  }

 private:
  std::string log_;
  std::string source_;
  bool ownLog_;
};

void expectRegisteredValues(const std::string& path) {
  // The explicit length keeps the NUL in the string: 22 visible characters and one more make 23.
  // Built from the literal alone, the string would stop at 22 and never equal the stored bytes.
  const std::string messageFile("NTEventLogAppender.dll", 23);  // NUL counted
  const struct {
    const char* name;
    DWORD type;
    std::string data;
  } expected[] = {
      {"EventMessageFile", REG_SZ, messageFile},
      {"CategoryMessageFile", REG_SZ, messageFile},
      {"TypesSupported", REG_DWORD, dwordBytes(7)},
      {"CategoryCount", REG_DWORD, dwordBytes(5)},
  };
  for (const auto& e : expected) {
    const RegistryValue value = readValue(path, e.name);
    EXPECT_TRUE(value.present) << e.name;
    EXPECT_EQ(value.type, e.type) << e.name;
    EXPECT_EQ(value.data, e.data) << e.name;
  }
}

#else

// --- A real system log receiver -------------------------------------------------

// One datagram socket the appender sends to: a Unix socket bound in the
// test's folder (the local log socket) or UDP on 127.0.0.1 with a port the
// system chose (a log server).
class Receiver {
 public:
  static std::unique_ptr<Receiver> local(const std::string& path) {
    std::unique_ptr<Receiver> r(new Receiver(socket(AF_UNIX, SOCK_DGRAM, 0)));
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into a zeroed structure leaves the path terminated. The path
    // must not exist yet, since bind refuses one that does, and closing the socket does not remove
    // the file.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(r->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return r;
  }

  static std::unique_ptr<Receiver> udp() {
    std::unique_ptr<Receiver> r(new Receiver(socket(AF_INET, SOCK_DGRAM, 0)));
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so parallel processes do not collide. The chosen
    // number is known only after bind, which is why getsockname has to follow it.
    address.sin_port = 0;
    EXPECT_EQ(bind(r->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    socklen_t length = sizeof address;
    getsockname(r->fd_, reinterpret_cast<sockaddr*>(&address), &length);
    r->port_ = ntohs(address.sin_port);
    return r;
  }

  ~Receiver() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close the same number twice.
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The next datagram, or "" when none came within ten seconds (a guard
  // against hanging, not a measurement).
  std::string receive() {
    // A datagram longer than the buffer would be cut without an error. 256 KiB is more than any
    // UDP datagram can hold.
    std::vector<char> buffer(256 * 1024);
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    // A timeout, an error and an empty datagram all become "", which parse then reports as not
    // parsed.
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
  }

  int port() const { return port_; }

 private:
  explicit Receiver(int fd) : fd_(fd) {
    EXPECT_GE(fd_, 0);
    timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }

  int fd_;
  int port_ = 0;
};

// One syslog datagram taken apart.
struct Entry {
  // The defaults cannot pass for a real entry: when parsing fails, a comparison with a priority or
  // process id fails too, as -1 matches neither.
  bool parsed = false;
  int priority = -1;
  std::string host;  // remote form only
  std::string tag;
  long pid = -1;
  std::string text;
};

Entry parse(const std::string& datagram, bool remote) {
  static const std::string stamp =
      "(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (?: [1-9]|[12][0-9]|3[01]) "
      "(?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]";
  // The empty group () stands where the remote form has its host, so groups 1 to 4 mean the same
  // in both forms. "<14>Jan  5 10:00:00 app[42]: INFO - x" gives priority 14, an empty host, tag
  // "app", pid 42 and the text "INFO - x". A day below 10 is padded with a space, hence the two
  // spaces.
  static const std::regex localForm("^<([0-9]{1,3})>" + stamp + " ()([^\\[]+)\\[([0-9]+)\\]: ");
  static const std::regex remoteForm("^<([0-9]{1,3})>" + stamp +
                                     " ([^ ]+) ([^\\[]+)\\[([0-9]+)\\]: ");
  Entry entry;
  std::smatch m;
  // match_continuous ties the match to the first character, so a header that appears later, after
  // a line break in the message, cannot be taken for the real one.
  if (!std::regex_search(datagram, m, remote ? remoteForm : localForm,
                         std::regex_constants::match_continuous)) {
    return entry;
  }
  entry.parsed = true;
  entry.priority = std::stoi(m[1].str());
  entry.host = m[2].str();
  entry.tag = m[3].str();
  entry.pid = std::stol(m[4].str());
  // The text is whatever follows the match, taken by position and not by the pattern, so line
  // breaks inside it and at its end survive for the comparison.
  entry.text = datagram.substr(static_cast<size_t>(m.length(0)));
  return entry;
}

std::string hostName() {
  // Zeroing the buffer and offering one byte less keeps the name terminated even if gethostname
  // cuts it.
  char buffer[256] = {};
  gethostname(buffer, sizeof buffer - 1);
  return buffer;
}

const char kSocketVariable[] = "SORVANE_SYSLOG_SOCKET";

#endif

// Every test runs with the local log socket pointed into its own folder on
// Linux, so that no entry ever reaches the machine's real log.
class EventLogTest : public testing::Test {
 protected:
  void SetUp() override {
    nameTheNoticeLevel();
#if !defined(_WIN32)
    // Only the path is set here; nothing listens on it until a test binds a Receiver. The variable
    // has to be in place before the test builds its appender. On Windows socketPath stays empty.
    socketPath = dir.file("log.sock");
    setenv(kSocketVariable, socketPath.c_str(), 1);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    unsetenv(kSocketVariable);
#endif
  }

  sorvane_test::TempDir dir;
  std::string socketPath;
};

// --- Both platforms ---------------------------------------------------------------

TEST_F(EventLogTest, EventTypeAndCategoryFollowTheLevel) {
  struct Case {
    LogLevel level;
    unsigned short type;
    unsigned short category;
  };
  // Type 1 is an error, 2 a warning and 4 information. The levels are matched exactly, not by
  // range: WARN + 1, ERROR - 1 and NOTICE at 35000 all fall to type 4 and category 5, and so does
  // FATAL + 1, although it is more severe than FATAL.
  const Case cases[] = {
      {sorvane::FATAL_LOG_LEVEL, 1, 1},
      {sorvane::ERROR_LOG_LEVEL, 1, 2},
      {sorvane::WARN_LOG_LEVEL, 2, 3},
      {sorvane::INFO_LOG_LEVEL, 4, 4},
      {sorvane::DEBUG_LOG_LEVEL, 4, 5},
      {sorvane::TRACE_LOG_LEVEL, 4, 5},
      {NOTICE_LOG_LEVEL, 4, 5},
      {sorvane::WARN_LOG_LEVEL + 1, 4, 5},
      {sorvane::ERROR_LOG_LEVEL - 1, 4, 5},
      {sorvane::FATAL_LOG_LEVEL + 1, 4, 5},
      {sorvane::OFF_LOG_LEVEL, 4, 5},
      {sorvane::NOT_SET_LOG_LEVEL, 4, 5},
  };
  SharedObjectPtr<Probe> probe;
  // Built without a source, which is enough for asking about types and categories; capture keeps
  // the resulting warning off the console.
  capture([&] { probe = SharedObjectPtr<Probe>(new Probe(Properties())); });
  for (const Case& c : cases) {
    EXPECT_EQ(probe->type(c.level), c.type) << "level " << c.level;
    EXPECT_EQ(probe->category(c.level), c.category) << "level " << c.level;
  }
}

TEST_F(EventLogTest, WithoutSourceItWarnsOnceAndThenOnEveryEvent) {
  SharedObjectPtr<Probe> fromProperties;
  SharedObjectPtr<Probe> inCode;
  auto seen = capture([&] {
    // Both ways of building are tried, from properties and with the arguments server, log and
    // source in that order. Each must give the same warning, hence two identical lines.
    fromProperties = SharedObjectPtr<Probe>(new Probe(props({{"log", "Application"}})));
    inCode = SharedObjectPtr<Probe>(new Probe("", "System", ""));
  });
  // The configurator names an appender after building it, so no name is
  // known yet.
  EXPECT_EQ(seen.err,
            "sorvane:WARN Source option not set for appender [].\n"
            "sorvane:WARN Source option not set for appender [].\n");
  EXPECT_EQ(seen.out, "");
  EXPECT_FALSE(fromProperties->isOpen());

  fromProperties->setName("nameless");
  seen = capture([&] {
    fromProperties->doAppend(event(sorvane::ERROR_LOG_LEVEL, "lost"));
    fromProperties->doAppend(event(sorvane::INFO_LOG_LEVEL, "lost too"));
  });
  // Two events, two lines: this warning is repeated for each event and not limited to the first.
  EXPECT_EQ(seen.err, std::string(kNotOpened) + kNotOpened);
}

TEST_F(EventLogTest, RegistersANewSourceOnlyOnce) {
  const std::string log = uniqueName("sorvane-log");
  const std::string source = uniqueName("sorvane-source");
#if defined(_WIN32)
  RegistryCleanup cleanup(log, source, true);
#else
  auto receiver = Receiver::local(socketPath);
#endif
  SharedObjectPtr<Probe> first;
  // The names are new, so this first appender must register them, and the debug line shows it. On
  // Linux the receiver bound above is what allows it to open as well.
  auto seen =
      captureWithDebugLines([&] { first = SharedObjectPtr<Probe>(new Probe("", log, source)); });
  EXPECT_EQ(seen.out, registeredLine(log, source));
  EXPECT_EQ(seen.err, "");
  EXPECT_TRUE(first->isOpen());

#if defined(_WIN32)
  const std::string path = keyPath(log, source);
  expectRegisteredValues(path);
  // An administrator changes the source's entries.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // Each change differs from what registering writes: 1 in place of 7, another file name, and one
  // value gone. If the second appender registered again, the checks below would see the original
  // values return.
  const DWORD onlyErrors = 1;
  RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&onlyErrors),
                 sizeof onlyErrors);
  const char ownFile[] = "own.dll";
  RegSetValueExA(key, "EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(ownFile),
                 sizeof ownFile);
  RegDeleteValueA(key, "CategoryCount");
  RegCloseKey(key);
#endif

  SharedObjectPtr<Probe> second;
  seen = captureWithDebugLines([&] {
    second = SharedObjectPtr<Probe>(
        new Probe(props({{"server", ""}, {"log", log}, {"source", source}})));
  });
  // No debug line means the source was recognised as registered. Linux is held to this too, where
  // no registry is read back.
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(seen.err, "");
  EXPECT_TRUE(second->isOpen());

#if defined(_WIN32)
  // The administrator's changes are still there, and the deleted CategoryCount was not put back.
  EXPECT_EQ(readValue(path, "TypesSupported").data, dwordBytes(1));
  EXPECT_EQ(readValue(path, "EventMessageFile").data, std::string("own.dll", 8));
  EXPECT_EQ(readValue(path, "CategoryMessageFile").data, std::string("NTEventLogAppender.dll", 23));
  EXPECT_FALSE(readValue(path, "CategoryCount").present);
#endif

  // Both report without complaint.
  seen = capture([&] {
    first->doAppend(event(sorvane::WARN_LOG_LEVEL, "from the first"));
    second->doAppend(event(sorvane::ERROR_LOG_LEVEL, "from the second"));
  });
  EXPECT_EQ(seen.err, "");
#if !defined(_WIN32)
  // The events were sent one after the other and the socket keeps their order, so the first
  // datagram belongs to the first appender. The text has the default layout's form, level, dash,
  // message and line end.
  EXPECT_EQ(parse(receiver->receive(), false).text, "WARN - from the first\n");
  EXPECT_EQ(parse(receiver->receive(), false).text, "ERROR - from the second\n");
#endif
}

TEST_F(EventLogTest, LogDefaultsToApplication) {
  const std::string source = uniqueName("sorvane-default-log");
#if defined(_WIN32)
  RegistryCleanup cleanup("Application", source, false);
#endif
  SharedObjectPtr<Probe> fromProperties;
  // On Linux nothing listens at the socket path in this test, and the registration is still
  // expected; whether the appender opened is not asked.
  auto seen = captureWithDebugLines([&] {
    fromProperties = SharedObjectPtr<Probe>(new Probe(props({{"source", source}})));
  });
  EXPECT_EQ(seen.out, registeredLine("Application", source));
  EXPECT_EQ(fromProperties->logName(), "Application");
  // An empty log in code is the same log, already registered.
  SharedObjectPtr<Probe> inCode;
  seen = captureWithDebugLines([&] { inCode = SharedObjectPtr<Probe>(new Probe("", "", source)); });
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(inCode->logName(), "Application");
#if defined(_WIN32)
  expectRegisteredValues(keyPath("Application", source));
#endif
}

// A name that would address another registry key, or split or garble a
// syslog line, is refused before anything is registered or opened.
TEST_F(EventLogTest, RefusesNamesThatWouldAddressAnotherKeyOrBreakTheEntry) {
  const std::string log = uniqueName("sorvane-refused");
  const std::string source = uniqueName("sorvane-refused-source");
  const std::string refusedSource =
      "sorvane:WARN NTEventLogAppender::init()- Refused the source of appender []: an event log "
      "or source name has 1 to 255 characters and no backslash or control character.\n";
  const std::string refusedLog =
      "sorvane:WARN NTEventLogAppender::init()- Refused the log of appender []: an event log "
      "or source name has 1 to 255 characters and no backslash or control character.\n";
  struct Case {
    std::string log;
    std::string source;
    std::string warning;
  };
  // Each row breaks one rule for one of the two names: a backslash, a control character including
  // 0x7f, or too great a length. 256 is the first length refused, next to the 255 accepted in the
  // following test. The last row pads the log to exactly 300 characters, whatever the length of
  // its random part.
  const Case cases[] = {
      {log, "Security\\" + source, refusedSource},
      {log, source + "\nInjected[1]: forged entry", refusedSource},
      {log, source + "\r", refusedSource},
      {log, source + "\t", refusedSource},
      {log, std::string("with") + '\x7f', refusedSource},
      {log, std::string(256, 's'), refusedSource},
      {log, std::string(300, 's'), refusedSource},
      {log + "\\" + source, source, refusedLog},
      {log + "\n", source, refusedLog},
      {log + std::string(300 - log.size(), 'l'), source, refusedLog},
  };
#if !defined(_WIN32)
  auto receiver = Receiver::local(socketPath);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.log) + " / " + testing::PrintToString(c.source));
    SharedObjectPtr<Probe> appender;
    auto seen = captureWithDebugLines([&] {
      appender = SharedObjectPtr<Probe>(new Probe(props({{"log", c.log}, {"source", c.source}})));
    });
    EXPECT_EQ(seen.err, c.warning);
    EXPECT_EQ(seen.out, "");  // nothing registered
    EXPECT_FALSE(appender->isOpen());
    // A refused appender stays usable as an object: it takes events and answers each with the
    // usual warning.
    seen = capture([&] { appender->doAppend(event(sorvane::ERROR_LOG_LEVEL, "refused")); });
    EXPECT_EQ(seen.err, kNotOpened);
#if defined(_WIN32)
    // Looks for the plain log name, the parent under which a key for most of these rows would have
    // been created.
    EXPECT_FALSE(keyExists(keyPath(log)));
#endif
  }
#if !defined(_WIN32)
  // Nothing reached the log: the first entry there is the one sent now.
  SharedObjectPtr<NTEventLogAppender> good(new NTEventLogAppender("", log, source));
  // The receiver was bound before the loop, so an entry from a refused appender would be waiting
  // ahead of this one and be read in its place.
  good->doAppend(event(sorvane::INFO_LOG_LEVEL, "the first entry"));
  EXPECT_EQ(parse(receiver->receive(), false).text, "INFO - the first entry\n");
#endif
}

TEST_F(EventLogTest, AcceptsANameOfTheLongestLength) {
  const std::string log = uniqueName("sorvane-long");
  const std::string source = uniqueName("sorvane-long-source");
  // Fills up to exactly 255 characters: a source of 36 characters gets 219 times 'n'. The random
  // part stays in front, so the name is still unique.
  const std::string longest = source + std::string(255 - source.size(), 'n');
#if defined(_WIN32)
  RegistryCleanup cleanup(log, longest, true);
#else
  auto receiver = Receiver::local(socketPath);
#endif
  SharedObjectPtr<Probe> appender;
  auto seen = capture([&] { appender = SharedObjectPtr<Probe>(new Probe("", log, longest)); });
  EXPECT_EQ(seen.err, "");
  EXPECT_TRUE(appender->isOpen());
  seen = capture([&] { appender->doAppend(event(sorvane::INFO_LOG_LEVEL, "long tag")); });
  EXPECT_EQ(seen.err, "");
  // The registry values are not read back here: wine's ANSI registry calls
  // cap a whole key path at 260 characters, shorter than this one.
#if !defined(_WIN32)
  const Entry entry = parse(receiver->receive(), false);
  EXPECT_EQ(entry.tag, longest);
  EXPECT_EQ(entry.text, "INFO - long tag\n");
#endif
}

TEST_F(EventLogTest, AClosedAppenderReportsNothing) {
  const std::string source = uniqueName("sorvane-closed");
#if defined(_WIN32)
  RegistryCleanup cleanup("Application", source, false);
#else
  auto receiver = Receiver::local(socketPath);
#endif
  SharedObjectPtr<Probe> appender(new Probe("", "", source));
  appender->setName("closing");
  EXPECT_TRUE(appender->isOpen());
  appender->close();
  appender->close();  // closing twice is harmless
  EXPECT_FALSE(appender->isOpen());
  EXPECT_TRUE(appender->isClosed());
  auto seen = capture([&] {
    // One event for each of two barriers. doAppend sees that the appender is closed and reports an
    // error with its name; appendDirectly skips that check and meets the missing handle, which
    // gives the "not opened" warning.
    appender->doAppend(event(sorvane::ERROR_LOG_LEVEL, "after close"));
    appender->appendDirectly(event(sorvane::ERROR_LOG_LEVEL, "after close"));
  });
  EXPECT_EQ(seen.err, "sorvane:ERROR Attempted to append to closed appender named [closing].\n" +
                          std::string(kNotOpened));
}

#if !defined(_WIN32)

// --- Linux: entries in the system log --------------------------------------------

enum class Transport { LocalSocket, Udp };

class SystemLogEntries : public EventLogTest, public testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    // Must come first, as it sets socketPath, which the local receiver binds.
    EventLogTest::SetUp();
    remote = GetParam() == Transport::Udp;
    if (remote) {
      receiver = Receiver::udp();
      // The receiver exists before this line because its port is known only once it is bound. For
      // the local socket, server stays empty, and that is what selects the local log.
      server = "127.0.0.1:" + std::to_string(receiver->port());
    } else {
      receiver = Receiver::local(socketPath);
    }
  }

  bool remote = false;
  std::string server;
  std::unique_ptr<Receiver> receiver;
};

TEST_P(SystemLogEntries, EachEventIsOneDatagramWithPriorityTagAndText) {
  const std::string source = uniqueName("sorvane-entries");
  SharedObjectPtr<NTEventLogAppender> appender(
      new NTEventLogAppender(props({{"server", server}, {"source", source}})));
  struct Case {
    LogLevel level;
    std::string message;
    int priority;  // facility user (8) + severity
    std::string text;
  };
  // The priority is 8 plus the severity: 8 + 3 = 11 for ERROR and FATAL, 8 + 4 = 12 for WARN, 8 +
  // 6 = 14 for the rest. The last row shows that a message with a line break stays one datagram.
  const Case cases[] = {
      {sorvane::WARN_LOG_LEVEL, "disk almost full", 12, "WARN - disk almost full\n"},
      {sorvane::ERROR_LOG_LEVEL, "write failed", 11, "ERROR - write failed\n"},
      {sorvane::FATAL_LOG_LEVEL, "giving up", 11, "FATAL - giving up\n"},
      {sorvane::INFO_LOG_LEVEL, "started", 14, "INFO - started\n"},
      {sorvane::DEBUG_LOG_LEVEL, "cache miss", 14, "DEBUG - cache miss\n"},
      {NOTICE_LOG_LEVEL, "quota at 80%", 14, "NOTICE - quota at 80%\n"},
      {sorvane::INFO_LOG_LEVEL, "first line\nsecond line", 14, "INFO - first line\nsecond line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto seen = capture([&] { appender->doAppend(event(c.level, c.message)); });
    EXPECT_EQ(seen.err, "");
    const std::string datagram = receiver->receive();
    const Entry entry = parse(datagram, remote);
    // Ends the test here if the header was not understood, since the fields compared below would
    // hold only their defaults.
    ASSERT_TRUE(entry.parsed) << datagram;
    EXPECT_EQ(entry.priority, c.priority);
    EXPECT_EQ(entry.tag, source);
    EXPECT_EQ(entry.pid, static_cast<long>(getpid()));
    EXPECT_EQ(entry.text, c.text);
    if (remote) {
      EXPECT_EQ(entry.host, hostName());
    }
  }
}

// A subclass decides the type; the layout's text goes out as it is, without
// a line end when the layout writes none.
TEST_P(SystemLogEntries, TheSubclassTypeAndTheLayoutTextDecideTheEntry) {
  class EverythingIsAWarning : public NTEventLogAppender {
   public:
    using NTEventLogAppender::NTEventLogAppender;

   protected:
    // Type 2 for every event: a DEBUG event would otherwise go out with priority 14, and the 12
    // expected below shows that the override is used.
    unsigned short getEventType(const InternalLoggingEvent&) override { return 2; }
  };
  const std::string source = uniqueName("sorvane-subclass");
  SharedObjectPtr<NTEventLogAppender> appender(new EverythingIsAWarning(server, "", source));
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%c|%p|%m")));
  appender->doAppend(event(sorvane::DEBUG_LOG_LEVEL, "detail"));
  const Entry entry = parse(receiver->receive(), remote);
  EXPECT_EQ(entry.priority, 12);
  EXPECT_EQ(entry.text, "app.eventlog|DEBUG|detail");
}

INSTANTIATE_TEST_SUITE_P(Transports, SystemLogEntries,
                         testing::Values(Transport::LocalSocket, Transport::Udp),
                         [](const testing::TestParamInfo<Transport>& transport) {
                           // The returned text becomes part of the test's name, so it must be
                           // unique and made of letters, digits or underscores.
                           return transport.param == Transport::Udp ? "Udp" : "LocalSocket";
                         });

TEST_F(EventLogTest, UnreachableLogsWarnOnEveryEvent) {
  // The ports are missing, zero, one above the largest 16-bit number and followed by a letter;
  // then come an empty host, a bracket never closed and a bracket without a colon before the port.
  const std::string cases[] = {
      "",  // no daemon: nothing listens at the local socket path
      "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:51x", ":514", "[::1", "[::1]514",
  };
  for (const std::string& server : cases) {
    SCOPED_TRACE(server);
    SharedObjectPtr<Probe> appender;
    auto seen = capture([&] {
      appender = SharedObjectPtr<Probe>(new Probe(server, "", uniqueName("sorvane-unreachable")));
    });
    // Building such an appender says nothing, unlike one without a source; the trouble shows only
    // when events arrive, once for each.
    EXPECT_EQ(seen.err, "");
    EXPECT_FALSE(appender->isOpen());
    seen = capture([&] {
      appender->doAppend(event(sorvane::WARN_LOG_LEVEL, "one"));
      appender->doAppend(event(sorvane::WARN_LOG_LEVEL, "two"));
    });
    EXPECT_EQ(seen.err, std::string(kNotOpened) + kNotOpened);
  }
}

TEST_F(EventLogTest, ServerAcceptsBracketedAndBareIPv6Addresses) {
  // Only where this machine has an IPv6 loopback.
  const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 address;
  std::memset(&address, 0, sizeof address);
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // The zeroed port makes bind choose a free one. If either step fails the test is skipped, and
  // the descriptor is closed first when there is one.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback";
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string port = std::to_string(ntohs(address.sin6_port));
  SharedObjectPtr<Probe> bracketed(new Probe("[::1]:" + port, "", uniqueName("sorvane-v6")));
  EXPECT_TRUE(bracketed->isOpen());
  bracketed->doAppend(event(sorvane::INFO_LOG_LEVEL, "over IPv6"));
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  // A failure here returns from the test at once, so the socket is closed before the check.
  ASSERT_GT(n, 0);
  EXPECT_EQ(parse(std::string(buffer, static_cast<size_t>(n)), true).text, "INFO - over IPv6\n");
  // Without brackets the whole text is the address, and the port is 514.
  SharedObjectPtr<Probe> bare(new Probe("::1", "", uniqueName("sorvane-v6")));
  // Only opening is checked, as no receiver of the test listens on that port. A UDP socket opens
  // without anyone answering.
  EXPECT_TRUE(bare->isOpen());
}

TEST_F(EventLogTest, EntriesFollowTheLogDaemonWhenItRestarts) {
  auto receiver = Receiver::local(socketPath);
  SharedObjectPtr<NTEventLogAppender> appender(
      new NTEventLogAppender("", "", uniqueName("sorvane-restart")));
  appender->doAppend(event(sorvane::INFO_LOG_LEVEL, "before"));
  EXPECT_EQ(parse(receiver->receive(), false).text, "INFO - before\n");

  // Closing the receiver leaves its file behind, so it must be unlinked before the path can be
  // bound again. The new socket has the same path but is a different one, and the appender has to
  // reach it without losing the event or printing an error.
  receiver.reset();
  unlink(socketPath.c_str());
  receiver = Receiver::local(socketPath);
  auto seen = capture([&] { appender->doAppend(event(sorvane::INFO_LOG_LEVEL, "after")); });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(parse(receiver->receive(), false).text, "INFO - after\n");
}

TEST_F(EventLogTest, AnEntryTheLogCannotTakeGoesToTheErrorHandlerOnce) {
  auto receiver = Receiver::udp();
  SharedObjectPtr<NTEventLogAppender> appender(new NTEventLogAppender(
      "127.0.0.1:" + std::to_string(receiver->port()), "", uniqueName("sorvane-oversized")));
  // Larger than any UDP datagram.
  const std::string oversized(70000, 'x');
  // Both events fail, as 70000 bytes exceed the 65507 an IPv4 datagram can carry, but only the
  // first failure is expected to be printed.
  auto seen = capture([&] {
    appender->doAppend(event(sorvane::ERROR_LOG_LEVEL, oversized));
    appender->doAppend(event(sorvane::ERROR_LOG_LEVEL, oversized));
  });
  EXPECT_EQ(seen.err, "sorvane:ERROR Cannot report event in NT EventLog.\n");
  // A failed entry does not shut the appender: the next one that fits is delivered.
  appender->doAppend(event(sorvane::ERROR_LOG_LEVEL, "fits"));
  EXPECT_EQ(parse(receiver->receive(), true).text, "ERROR - fits\n");
}

TEST_F(EventLogTest, ConcurrentEventsArriveWhole) {
  auto receiver = Receiver::local(socketPath);
  const std::string source = uniqueName("sorvane-threads");
  SharedObjectPtr<NTEventLogAppender> appender(new NTEventLogAppender("", "", source));
  const int threads = 4;
  const int perThread = 100;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        appender->doAppend(event(sorvane::INFO_LOG_LEVEL,
                                 "thread " + std::to_string(t) + " event " + std::to_string(i)));
      }
    });
  }
  std::set<std::string> texts;
  int received = 0;
  // Reads while the workers send, since a full queue on a local socket makes senders wait. It
  // stops early on a timeout or a malformed entry, so a lost datagram ends as a failed count and
  // not as a hang.
  for (; received < threads * perThread; ++received) {
    const Entry entry = parse(receiver->receive(), false);
    if (!entry.parsed) break;
    EXPECT_EQ(entry.tag, source);
    texts.insert(entry.text);
  }
  // Should a datagram be missing, senders blocked on a full queue are let go.
  receiver.reset();
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(received, threads * perThread);
  // The first count is of datagrams, this one of different texts. 400 of both means that no event
  // was sent twice in place of another and none was mixed with its neighbour.
  EXPECT_EQ(texts.size(), static_cast<size_t>(threads * perThread));
  EXPECT_EQ(texts.count("INFO - thread 3 event 99\n"), 1u);
}

#endif  // !_WIN32

}  // namespace
