// Syslog over TLS (RFC 5425) against real collectors that the test starts
// with the snippets of docs/shipping.md and certificates it makes itself:
// rsyslog with its ossl and gtls stream drivers, and syslog-ng. A trusted
// server gets every event exactly once; a server that cannot be trusted,
// and a collector that refuses the client, get nothing, and the reason is
// reported. The Windows build runs the same table under wine (SChannel)
// against the same Linux collectors.
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/loglevel.h>
#include <sorvane/hierarchy.h>
#include <sorvane/patternlayout.h>
#include <sorvane/socketappender.h>
#include <sorvane/syslogappender.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine_support.h"
#include "engines/tls_support.h"
#include "testing_support.h"

#define SORVANE_RECEIVER_NO_MAIN
#include "../../examples/receiver.cpp"

namespace {

using engine_test::Certificates;
using engine_test::documentedSnippet;
using engine_test::Record;
using engine_test::replaceAll;
using sorvane::SyslogAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

typedef sorvane::helpers::SharedObjectPtr<SyslogAppender> SyslogPtr;
// Name and value pairs for an appender. They are set in order after the common properties, so an
// entry here replaces a common one of the same name.
typedef std::vector<std::pair<std::string, std::string>> Settings;

#if defined(_WIN32)
// Wine's SChannel negotiates TLS 1.2 at most; SChannel takes a client
// certificate only from a PKCS#12 file.
const char* const kExpectedProtocol = "TLSv1.2";
const bool kWindows = true;
#else
const char* const kExpectedProtocol = "TLSv1.3";
const bool kWindows = false;
#endif

const std::string kRsyslogProgram = "/usr/sbin/rsyslogd";
// Must stay above kSyslogNgProgram, which is built from it when the file's constants are
// initialised in order.
const std::string kSyslogNgRoot = SORVANE_SYSLOG_NG_ROOT;
const std::string kSyslogNgProgram = kSyslogNgRoot + "/usr/sbin/syslog-ng";

// Filled by TlsTest::SetUpTestSuite. It is still empty when gtest builds the parameter tables,
// before any suite is set up, so the tables carry only certificate names such as "client" and the
// test bodies turn them into paths.
Certificates certificates;

// The record each collector writes: the app-name and the message.
const char kRsyslogTemplate[] =
    "template(name=\"fields\" type=\"string\" string=\"%app-name%|~|%msg%~~~\\n\")\n";

// rsyslog's TLS input of docs/shipping.md with the given driver, client
// authentication and server certificate; capped at TLS 1.2 on request.
class RsyslogTls : public engine_test::EngineProcess {
 public:
  // serverCertificate is a base name from makeCertificates, such as "wrongname", without folder or
  // extension; the configuration step forms the paths from it.
  RsyslogTls(std::string folder, int port, std::string driver, std::string authMode,
             std::string serverCertificate, bool capAtTls12)
      : EngineProcess(std::move(folder), port),
        driver_(std::move(driver)),
        authMode_(std::move(authMode)),
        server_(std::move(serverCertificate)),
        capAtTls12_(capAtTls12) {}

 protected:
  std::string writeConfiguration(const std::string& output) override {
    std::string snippet = documentedSnippet("rsyslog-tls");
    // The certificate name has to be replaced before the folder, because this search text contains
    // the documented folder. With "expired", /etc/rsyslog.d/tls/server.pem first becomes
    // /etc/rsyslog.d/tls/expired.pem and then expired.pem in the test's folder; the other way
    // round this search would find nothing and the server would keep its ordinary certificate.
    snippet = replaceAll(snippet, "/etc/rsyslog.d/tls/server.", "/etc/rsyslog.d/tls/" + server_ + ".");
    snippet = replaceAll(snippet, "/etc/rsyslog.d/tls", certificates.folder);
    // The address is slipped in along with the port, so the collector listens on the loopback
    // interface only.
    snippet = replaceAll(snippet, "port=\"6514\"",
                         "address=\"127.0.0.1\" port=\"" + std::to_string(port_) + "\"");
    snippet = replaceAll(snippet, "streamDriver.name=\"ossl\"",
                         "streamDriver.name=\"" + driver_ + "\"");
    snippet = replaceAll(snippet, "streamDriver.authMode=\"x509/certvalid\"",
                         "streamDriver.authMode=\"" + authMode_ + "\"");
    // Both drivers take the cap through gnutlsPriorityString but in different languages: ossl
    // reads an OpenSSL configuration command, gtls a GnuTLS priority string that takes TLS 1.3 out
    // of the normal set.
    if (capAtTls12_) {
      snippet = replaceAll(snippet, "streamDriver.mode=\"1\"",
                           driver_ == "ossl"
                               ? "streamDriver.mode=\"1\" gnutlsPriorityString=\"MaxProtocol=TLSv1.2\""
                               : "streamDriver.mode=\"1\" "
                                 "gnutlsPriorityString=\"NORMAL:-VERS-TLS1.3\"");
    }
    // The documented snippet supplies only the input, so the template and the action that writes
    // the records are added here, the template ahead of the action that names it. The direct main
    // queue hands each message straight to the action instead of holding it in memory.
    const std::string config = "global(workDirectory=\"" + folder_ + "\")\n" + snippet +
                               "main_queue(queue.type=\"Direct\")\n" + kRsyslogTemplate +
                               "action(type=\"omfile\" file=\"" + output +
                               "\" template=\"fields\")\n";
    const std::string path = folder_ + "/rsyslog.conf";
    engine_test::writeFile(path, config);
    return path;
  }
  // exec makes rsyslogd take the shell's place, and -n keeps it from going to the background, so
  // the process started is the collector itself. The pid file in the work folder keeps it apart
  // from a system rsyslogd.
  std::string commandLine(const std::string& config) const override {
    return "exec " + kRsyslogProgram + " -n -f '" + config + "' -i '" + folder_ +
           "/rsyslogd.pid'";
  }

 private:
  std::string driver_;
  std::string authMode_;
  std::string server_;
  bool capAtTls12_;
};

// rsyslog's imrelp with TLS (docs/shipping.md's snippet), requiring a
// client certificate, with the given server certificate.
class RsyslogRelpTls : public engine_test::EngineProcess {
 public:
  RsyslogRelpTls(std::string folder, int port, std::string serverCertificate)
      : EngineProcess(std::move(folder), port), server_(std::move(serverCertificate)) {}

 protected:
  std::string writeConfiguration(const std::string& output) override {
    std::string snippet = documentedSnippet("rsyslog-relp-tls");
    // Name before folder, as in RsyslogTls: once the folder is replaced, this search text no
    // longer occurs.
    snippet = replaceAll(snippet, "/etc/rsyslog.d/tls/server.", "/etc/rsyslog.d/tls/" + server_ + ".");
    snippet = replaceAll(snippet, "/etc/rsyslog.d/tls", certificates.folder);
    snippet = replaceAll(snippet, "port=\"20514\"",
                         "address=\"127.0.0.1\" port=\"" + std::to_string(port_) + "\"");
    // This snippet brings its own file action, so that action is pointed at the test's output and
    // given the template instead of a second one being added.
    snippet = replaceAll(snippet, "file=\"/var/log/sorvane.log\"",
                         "file=\"" + output + "\" template=\"fields\"");
    // The template goes before the snippet here, because the action inside the snippet refers to
    // it by name.
    const std::string config =
        "global(workDirectory=\"" + folder_ + "\")\n" + kRsyslogTemplate + snippet;
    const std::string path = folder_ + "/rsyslog.conf";
    engine_test::writeFile(path, config);
    return path;
  }
  std::string commandLine(const std::string& config) const override {
    return "exec " + kRsyslogProgram + " -n -f '" + config + "' -i '" + folder_ +
           "/rsyslogd.pid'";
  }

 private:
  std::string server_;
};

// syslog-ng's TLS source of docs/shipping.md, which requires a client
// certificate from the CA.
class SyslogNgTls : public engine_test::EngineProcess {
 public:
  using EngineProcess::EngineProcess;

 protected:
  // Writes only the program name and the message, the same two fields as the rsyslog template, so
  // one set of checks serves both collectors. The log path needs the snippet to call its source
  // s_sorvane_tls.
  std::string writeConfiguration(const std::string& output) override {
    std::string source = documentedSnippet("syslog-ng-tls");
    source = replaceAll(source, "/etc/syslog-ng/tls", certificates.folder);
    source = replaceAll(source, "ip(\"0.0.0.0\")", "ip(\"127.0.0.1\")");
    source = replaceAll(source, "port(6514)", "port(" + std::to_string(port_) + ")");
    const std::string config = "@version: 3.38\n" + source +
                               "destination d_test {\n  file(\"" + output +
                               "\" template(\"$PROGRAM|~|$MSG~~~\\n\") template-escape(no));\n"
                               "};\n"
                               "log { source(s_sorvane_tls); destination(d_test); };\n";
    const std::string path = folder_ + "/syslog-ng.conf";
    engine_test::writeFile(path, config);
    return path;
  }
  std::string commandLine(const std::string& config) const override {
    // -e: its errors (a refused client) on standard error.
    return "LD_LIBRARY_PATH='" + kSyslogNgRoot + "/usr/lib/syslog-ng' exec '" + kSyslogNgProgram +
           "' -F -e --no-caps --module-path='" + kSyslogNgRoot + "/usr/lib/syslog-ng/3.38' -f '" +
           config + "' -R '" + folder_ + "/syslog-ng.persist' -p '" + folder_ +
           "/syslog-ng.pid' -c '" + folder_ + "/syslog-ng.ctl'";
  }
};

// What an appender reports through its error handler.
class Reports : public sorvane::ErrorHandler {
 public:
  // Takes the lock because several threads can log through one appender, as logInThreads does, and
  // report at the same time.
  void error(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }
  // Returns a copy made under the lock, so callers can walk it while reports still come in.
  // count() and all() go through this method and must not take mutex_ themselves: it is not
  // recursive, and they would deadlock.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // How many reports contain text.
  int count(const std::string& text) {
    // Counts reports and not occurrences: a report that holds the text twice adds one.
    int found = 0;
    for (const std::string& m : messages()) found += m.find(text) != std::string::npos ? 1 : 0;
    return found;
  }
  std::string all() {
    std::string joined;
    for (const std::string& m : messages()) joined += m + "\n";
    return joined;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Only the message differs from event to event. The thread name is the fixed "worker-1" whichever
// thread builds the event, and the NDC is empty.
InternalLoggingEvent event(const std::string& message) {
  return InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "", message, "worker-1",
                              Time::gettimeofday(), "", -1);
}

// The client certificate settings: PKCS#12 on Windows, PEM elsewhere.
Settings clientCertificate(const std::string& name) {
  // A PKCS#12 file holds certificate and key together, so one setting is enough, while PEM needs
  // two. makeCertificates writes a .p12 for "client", "client-otherca" and "server" but not for
  // "client-expired", so that name works only with PEM.
  if (kWindows) return {{"TlsCertFile", certificates.p12(name)}};
  return {{"TlsCertFile", certificates.pem(name)}, {"TlsKeyFile", certificates.key(name)}};
}

// The fixture of all suites in this file. SetUp picks the port, a start method runs a collector on
// it and sets output, appender() connects to the same port, and nothingWritten() reads output. A
// test that builds its collector itself has to set output before it calls nothingWritten().
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!certificates.folder.empty()) return;  // made once for every suite
    const std::string folder = engine_test::workFolder(kWindows ? "tls-certs-win" : "tls-certs");
    ASSERT_TRUE(engine_test::makeCertificates(folder, &certificates))
        << engine_test::readFile(folder + "/openssl.out");
  }

  void SetUp() override {
    // The name of a parameterised test contains a slash, as in
    // IsRequiredByTheCollector/ossl_with_certificate. It becomes an underscore so that the name
    // can serve as a single folder name.
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    port = engine_test::freePort();
  }

  // The test name and the part keep the folders of tests and collectors apart, and the "win-"
  // prefix does the same for the two builds when they share a tree.
  std::string work(const std::string& part) {
    return engine_test::workFolder(std::string(kWindows ? "win-" : "") + "tls-" + name + "-" +
                                   part);
  }

  // rsyslog with the given driver, authentication mode and server certificate.
  std::unique_ptr<engine_test::EngineProcess> startRsyslog(const std::string& driver,
                                                           const std::string& authMode,
                                                           const std::string& server = "server",
                                                           bool capAtTls12 = false) {
    const std::string folder = work(driver + "-" + server);
    std::unique_ptr<engine_test::EngineProcess> engine(
        new RsyslogTls(folder, port, driver, authMode, server, capAtTls12));
    output = folder + "/out-1.log";
    // ASSERT macros need a function that returns void, so a failed start is recorded with
    // ADD_FAILURE and answered with null. Callers have to assert the pointer before they use it.
    if (!engine->start(output)) {
      ADD_FAILURE() << engine->diagnostics();
      return nullptr;
    }
    return engine;
  }

  std::unique_ptr<engine_test::EngineProcess> startSyslogNg() {
    const std::string folder = work("syslog-ng");
    std::unique_ptr<engine_test::EngineProcess> engine(new SyslogNgTls(folder, port));
    output = folder + "/out-1.log";
    // As in startRsyslog, null means that the failure is already recorded and the test must stop.
    if (!engine->start(output)) {
      ADD_FAILURE() << engine->diagnostics();
      return nullptr;
    }
    return engine;
  }

  // A TLS appender to the collector, its reports collected in *reports.
  SyslogPtr appender(const Settings& settings, Reports** reports) {
    Properties p;
    p.setProperty("Transport", "tls");
    p.setProperty("Host", "127.0.0.1");
    p.setProperty("Port", std::to_string(port));
    p.setProperty("AppName", "sorvane-tls");
    p.setProperty("TlsCAFile", certificates.ca());
    // The refusal tests expect one report for each event, so the second event must be able to try
    // a new connection without waiting.
    p.setProperty("ReconnectionDelay", "0");
    // Set last so that a test can replace a value above: {"TlsCAFile", ""} takes the test CA away
    // again, and {"Transport", "relp"} changes the protocol.
    for (const auto& entry : settings) p.setProperty(entry.first, entry.second);
    // The constructor connects and reports to the default handler; the
    // test's handler sees what the events find.
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    SyslogPtr sender(new SyslogAppender(p));
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
    *reports = new Reports;
    // The appender owns the handler from here on. The caller's plain pointer is good only as long
    // as the appender lives and keeps this handler, so reports must be read before the appender
    // goes.
    sender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(*reports));
    return sender;
  }

  // Whether the collector wrote nothing within a while (a refused
  // connection would show within it, were anything let through).
  bool nothingWritten() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return engine_test::readRecords(output).empty();
  }

  std::string name;
  int port = 0;
  std::string output;
};

bool haveRsyslog() { return std::filesystem::exists(kRsyslogProgram); }
bool haveSyslogNg() { return std::filesystem::exists(kSyslogNgProgram); }

// Sends threads * perThread distinct messages, "t0-0" to "t3-9999" for 4 and 10000, through one
// shared appender. It returns after all workers are joined, so by then each doAppend call has
// returned, though the collector may still be writing.
void logInThreads(SyslogAppender& sender, int threads, int perThread) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the
    // appender is captured by reference because sharing it is the point.
    workers.emplace_back([&sender, t, perThread] {
      for (int n = 0; n < perThread; ++n) {
        sender.doAppend(event("t" + std::to_string(t) + "-" + std::to_string(n)));
      }
    });
  }
  for (std::thread& w : workers) w.join();
}

// Every message exactly once, every record whole.
void expectExactlyOnce(const std::vector<Record>& records, int threads, int perThread) {
  // The size check finds messages that were not sent, the loop finds missing and repeated ones. An
  // ASSERT here ends only this function, not the test that called it.
  std::map<std::string, int> counts;
  for (const Record& r : records) {
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0], "sorvane-tls");
    // The probe that opens the connection is not part of the numbered messages, so it is left out
    // of the count.
    if (r[1] != "probe") ++counts[r[1]];
  }
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(threads * perThread));
  for (int t = 0; t < threads; ++t) {
    for (int n = 0; n < perThread; ++n) {
      const std::string text = "t" + std::to_string(t) + "-" + std::to_string(n);
      const auto found = counts.find(text);
      ASSERT_TRUE(found != counts.end() && found->second == 1) << text;
    }
  }
}

// --- Trusted CA, right name: everything arrives -----------------------------

struct CollectorCase {
  // One collector and how the client meets it. With an empty driver syslog-ng is started and
  // authMode is not used.
  const char* name;
  const char* driver;  // rsyslog's stream driver; empty: syslog-ng
  const char* authMode;
  bool clientCertificate;
  const char* protocol;  // negotiated on Linux
};

class TrustedCollector : public TlsTest, public ::testing::WithParamInterface<CollectorCase> {};

TEST_P(TrustedCollector, FortyThousandEventsFromFourThreadsArriveExactlyOnce) {
  const CollectorCase& c = GetParam();
  // An empty driver selects syslog-ng, and the choice also decides which program has to be
  // installed for the case to run.
  const bool rsyslog = std::string(c.driver).size() > 0;
  if (rsyslog ? !haveRsyslog() : !haveSyslogNg()) GTEST_SKIP() << "collector not installed";
  auto engine = rsyslog ? startRsyslog(c.driver, c.authMode) : startSyslogNg();
  ASSERT_TRUE(engine);
  Reports* reports = nullptr;
  SyslogPtr sender = appender(c.clientCertificate ? clientCertificate("client") : Settings(),
                              &reports);
  // One event goes ahead of the load, so a failed connection shows at once with its reasons, and
  // the negotiated protocol can be checked before the threads start.
  sender->doAppend(event("probe"));
  ASSERT_TRUE(engine->waitForRecords(1)) << reports->all() << engine->diagnostics();
  // The table holds what the Linux build negotiates; on Windows the lower limit of SChannel under
  // wine applies to all cases.
  EXPECT_EQ(sender->getTlsProtocol(), kWindows ? kExpectedProtocol : c.protocol);
  logInThreads(*sender, 4, 10000);
  // 4 threads of 10000 events plus the probe make 40001 records. Repeated records would also count
  // towards this number, which is why the contents are checked afterwards.
  ASSERT_TRUE(engine->waitForRecords(40001, std::chrono::milliseconds(60000)))
      << engine->records().size() << "\n" << reports->all();
  expectExactlyOnce(engine->records(), 4, 10000);
  EXPECT_TRUE(reports->messages().empty()) << reports->all();
}

// The lambda makes the case's name part of the test's name, where gtest accepts only letters,
// digits and underscores and wants no name twice. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(
    Collectors, TrustedCollector,
    // rsyslog's gtls driver offers TLS 1.2 at most.
    ::testing::Values(CollectorCase{"rsyslog_ossl", "ossl", "anon", false, "TLSv1.3"},
                      CollectorCase{"rsyslog_gtls", "gtls", "anon", false, "TLSv1.2"},
                      CollectorCase{"syslog_ng_client_certificate", "", "", true, "TLSv1.3"}),
    [](const ::testing::TestParamInfo<CollectorCase>& param) { return param.param.name; });

// --- Servers that must not be trusted -----------------------------------------

struct RefusedCase {
  // One reason to refuse a server. The settings go on top of those in appender(), and expected is
  // compared as a prefix, so a text ending in "(" leaves open the details that follow, which can
  // differ between TLS libraries.
  const char* name;
  const char* serverCertificate;
  Settings settings;
  std::string expected;  // the report, from its start
};

class RefusedServer : public TlsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedServer, IsReportedWithTheReasonAndGetsNothing) {
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  const RefusedCase& c = GetParam();
  auto engine = startRsyslog("ossl", "anon", c.serverCertificate);
  ASSERT_TRUE(engine);
  Reports* reports = nullptr;
  SyslogPtr sender = appender(c.settings, &reports);
  // The refusals are expected, so internal logging is silenced while they happen and switched on
  // again before the checks.
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  sender->doAppend(event("must not arrive"));
  sender->doAppend(event("must not arrive either"));
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  const std::vector<std::string> messages = reports->messages();
  // Two events must give exactly two reports: the second one tries again and is refused again,
  // with the reason repeated. What the constructor met went to the default handler and is not
  // counted.
  ASSERT_EQ(messages.size(), 2u) << reports->all();
  for (const std::string& m : messages) {
    // substr from position 0 cannot throw, and a report shorter than the expected text simply
    // compares unequal.
    EXPECT_EQ(m.substr(0, c.expected.size()), c.expected) << m;
  }
  EXPECT_TRUE(nothingWritten());
  // A refused connection must leave no protocol behind, so the getter answers with an empty
  // string.
  EXPECT_EQ(sender->getTlsProtocol(), "");
}

// Runs while the parameter table is built, before the certificates exist, so the date is computed
// and not read from a file. It matches because makeCertificates issues "expired" with -days -1,
// which puts its end one day, 86400 seconds, before the moment it is made.
std::string expiryDate() {
  // The expired certificates ended yesterday, in UTC.
  const long yesterday = static_cast<long>(std::time(nullptr)) - 86400;
  const std::time_t t = static_cast<std::time_t>(yesterday);
  // The date takes ten characters and a terminator, which fits in 16 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
  return text;
}

std::vector<RefusedCase> refusedCases() {
  // Each case breaks one thing only. "otherca-server" has the right name but another issuer;
  // "wrongname" comes from the right CA but names only other.example.net. Setting TlsServerName
  // changes both the name that is checked and the name the report quotes. The last case uses the
  // good server certificate and takes away the CA file, leaving the system's store, which does not
  // hold the test CA.
  return {
      {"other_ca", "otherca-server", {}, "TLS: certificate of 127.0.0.1 is not trusted ("},
      {"expired", "expired", {}, "TLS: certificate of 127.0.0.1 expired on " + expiryDate()},
      {"wrong_name_for_an_address",
       "wrongname",
       {},
       "TLS: certificate of 127.0.0.1 does not match the name 127.0.0.1"},
      {"wrong_name_for_a_host_name",
       "wrongname",
       {{"TlsServerName", "localhost"}},
       "TLS: certificate of localhost does not match the name localhost"},
      {"system_store_does_not_know_the_test_ca",
       "server",
       {{"TlsCAFile", ""}},
       "TLS: certificate of 127.0.0.1 is not trusted ("},
  };
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedServer, ::testing::ValuesIn(refusedCases()),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

TEST_F(TlsTest, UnverifiedWrongNameArrivesAndIsReportedAtEveryConnection) {
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  auto engine = startRsyslog("ossl", "anon", "wrongname");
  ASSERT_TRUE(engine);
  Reports* reports = nullptr;
  // With verification off, the same certificate that is refused in the table above lets the events
  // through, at the price of a report.
  SyslogPtr sender = appender({{"TlsVerify", "false"}}, &reports);
  // The constructor's connection reported to the default handler; each new
  // connection reports again.
  for (int n = 1; n <= 2; ++n) {
    // Setting the port, even to the number it already has, is what brings about a new connection
    // here. Without it the second event would use the open one and there would be one report
    // instead of two.
    sender->setPort(port);
    sender->doAppend(event("unverified " + std::to_string(n)));
    ASSERT_TRUE(engine->waitForRecords(static_cast<std::size_t>(n))) << reports->all();
  }
  EXPECT_EQ(reports->messages(),
            std::vector<std::string>({"TLS certificate of 127.0.0.1 not verified",
                                      "TLS certificate of 127.0.0.1 not verified"}));
  EXPECT_EQ(engine->records()[0][1], "unverified 1");
}

// --- Collectors that require a client certificate -----------------------------

struct ClientCase {
  // A string and not a pointer like the names in the other tables, because clientCases() puts
  // these names together at run time.
  std::string name;
  const char* collector;  // "ossl", "gtls" or "syslog-ng"
  const char* certificate;  // empty: none
  bool accepted;
};

class ClientCertificate : public TlsTest, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientCertificate, IsRequiredByTheCollector) {
  const ClientCase& c = GetParam();
  // Copied into a string so that the comparisons below look at the text; comparing the pointers
  // with a literal would not.
  const std::string collector = c.collector;
  if (collector == "syslog-ng" ? !haveSyslogNg() : !haveRsyslog()) {
    GTEST_SKIP() << "collector not installed";
  }
  // The x509/certvalid mode makes rsyslog ask for a client certificate, unlike "anon" in the
  // suites above. The syslog-ng snippet asks for one already, so it needs no argument.
  auto engine = collector == "syslog-ng" ? startSyslogNg()
                                         : startRsyslog(collector, "x509/certvalid");
  ASSERT_TRUE(engine);
  Reports* reports = nullptr;
  const std::string certificate = c.certificate;
  SyslogPtr sender =
      appender(certificate.empty() ? Settings() : clientCertificate(certificate), &reports);
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  sender->doAppend(event("first"));
  sender->doAppend(event("second"));
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  if (c.accepted) {
    // Both events travel over one connection, so their records are expected in the order they were
    // sent.
    ASSERT_TRUE(engine->waitForRecords(2)) << reports->all() << engine->diagnostics();
    EXPECT_EQ(engine->records()[0][1], "first");
    EXPECT_EQ(engine->records()[1][1], "second");
    EXPECT_TRUE(reports->messages().empty()) << reports->all();
  } else {
    // Refused at the handshake (TLS 1.2) or in the alert after it (TLS
    // 1.3): either way before anything was sent, and reported.
    EXPECT_EQ(reports->count("TLS: "), 2) << reports->all();
    EXPECT_TRUE(nothingWritten());
  }
}

// Gives nine cases, three collectors with three certificate choices each. The collector pointers
// refer to string literals, so they stay valid after the function returns.
std::vector<ClientCase> clientCases() {
  std::vector<ClientCase> cases;
  for (const char* collector : {"ossl", "gtls", "syslog-ng"}) {
    // A hyphen is not allowed in a gtest name, so syslog-ng appears as "syslog_ng" there, while
    // the collector field keeps the real spelling that the test compares.
    const std::string prefix = std::string(collector) == "syslog-ng" ? "syslog_ng" : collector;
    cases.push_back({prefix + "_without_certificate", collector, "", false});
    cases.push_back({prefix + "_with_certificate", collector, "client", true});
    cases.push_back({prefix + "_certificate_of_another_ca", collector, "client-otherca", false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Collectors, ClientCertificate, ::testing::ValuesIn(clientCases()),
    [](const ::testing::TestParamInfo<ClientCase>& param) { return param.param.name; });

TEST_F(TlsTest, KeyFileReadableByOthersIsRefusedNamingTheFile) {
  if (kWindows) GTEST_SKIP() << "POSIX file modes; Windows takes no PEM key file";
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  // The collector asks for a client certificate, and the one given is good, so the key file's mode
  // is the only thing wrong.
  auto engine = startRsyslog("ossl", "x509/certvalid");
  ASSERT_TRUE(engine);
  // The permissions are loosened on a copy in the test's own folder, because the other tests load
  // the shared key and would be refused too.
  const std::string key = work("key") + "/client.key";
  std::filesystem::copy_file(certificates.key("client"), key);
  // Owner read and write, group read and others read add up to 0400 + 0200 + 0040 + 0004 = 0644,
  // the mode the report has to name. The call replaces the old permissions, so the result does not
  // depend on the copied file's mode.
  std::filesystem::permissions(key, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::owner_write |
                                        std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  Reports* reports = nullptr;
  SyslogPtr sender =
      appender({{"TlsCertFile", certificates.pem("client")}, {"TlsKeyFile", key}}, &reports);
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  sender->doAppend(event("must not arrive"));
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  ASSERT_EQ(reports->messages().size(), 1u) << reports->all();
  EXPECT_EQ(reports->messages()[0],
            "TLS: the key file " + key +
                " may be read by others than its owner (mode 0644); refused: make it accessible "
                "to its owner only (chmod 600)");
  EXPECT_TRUE(nothingWritten());
}

TEST_F(TlsTest, MinimumTls13AgainstACollectorCappedAt12IsRefused) {
  if (kWindows) {
    GTEST_SKIP() << "wine's SChannel negotiates TLS 1.2 at most: a 1.3-only client fails "
                    "against every collector";
  }
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  // The last argument caps the collector at TLS 1.2.
  auto engine = startRsyslog("ossl", "anon", "server", true);
  ASSERT_TRUE(engine);
  Reports* reports = nullptr;
  {
    // The cap holds: without the minimum, 1.2 is negotiated.
    SyslogPtr lenient = appender({}, &reports);
    lenient->doAppend(event("over 1.2"));
    ASSERT_TRUE(engine->waitForRecords(1)) << reports->all();
    EXPECT_EQ(lenient->getTlsProtocol(), "TLSv1.2");
  }
  SyslogPtr strict = appender({{"TlsMinVersion", "1.3"}}, &reports);
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  strict->doAppend(event("must not arrive"));
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  ASSERT_EQ(reports->messages().size(), 1u) << reports->all();
  // rsyslog refuses with a protocol-version alert, or (seen on a busy
  // machine) closes the connection without one: either is the refusal.
  const std::string peer = "127.0.0.1:" + std::to_string(port);
  const std::string report = reports->messages()[0];
  // rfind with position 0 can match only at the start, so this asks whether the report begins with
  // the text. The rest, in brackets, is the TLS library's own wording.
  EXPECT_TRUE(report.rfind("TLS: handshake with " + peer + " failed (", 0) == 0 ||
              report == "TLS: " + peer + " closed the connection during the handshake")
      << reports->all();
  // nothingWritten() cannot be used here, since the lenient appender's event is already in the
  // file. The half second gives a stray record time to show, and the count must still be one.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(engine->records().size(), 1u);
}

TEST_F(TlsTest, CollectorRestartedMidRunGetsAFreshHandshake) {
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  const std::string folder = work("restart");
  // The test holds the collector itself, since it has to kill it and start the same object again
  // with the same port and certificate.
  RsyslogTls engine(folder, port, "ossl", "anon", "server", false);
  ASSERT_TRUE(engine.start(folder + "/out-1.log")) << engine.diagnostics();
  output = folder + "/out-1.log";
  Reports* reports = nullptr;
  SyslogPtr sender = appender({{"ReconnectionDelay", "20"}}, &reports);
  // Both values are shared between this thread and the killer, so they are atomic: sent tells the
  // killer when to strike, restarted tells the sending loop when it may end.
  std::atomic<long> sent{0};
  std::atomic<bool> restarted{false};
  std::thread killer([&] {
    engine_test::waitFor([&] { return sent.load() >= 5000; });
    engine.kill();
    // A second output file keeps the records written after the restart apart from those before it.
    // EXPECT lets the thread go on after a failed start and set restarted; leaving early would
    // keep the sending loop running for ever.
    EXPECT_TRUE(engine.start(folder + "/out-2.log")) << engine.diagnostics();
    restarted = true;
  });
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  // Sends at least 20000 events and goes on until the collector is back, so the sending spans the
  // whole outage however long the restart takes.
  for (long n = 0; n < 20000 || !restarted.load(); ++n) {
    sender->doAppend(event("n" + std::to_string(n)));
    ++sent;
  }
  // Joined before the engine is used again, and before the variables the thread holds by reference
  // go away.
  killer.join();
  // After the restart, events arrive over a new session.
  ASSERT_TRUE(engine_test::waitFor([&] {
    // Events may still be dropped while the appender reconnects, so a new "final" is sent at each
    // try until one is the last record in the second file. How many of the earlier events arrived
    // is not checked, because losses are expected here.
    sender->doAppend(event("final"));
    const std::vector<Record> after = engine_test::readRecords(folder + "/out-2.log");
    return !after.empty() && after.back()[1] == "final";
  })) << reports->all();
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  EXPECT_EQ(sender->getTlsProtocol(), kExpectedProtocol);
  for (const Record& r : engine_test::readRecords(folder + "/out-2.log")) {
    ASSERT_EQ(r.size(), 2u);  // whole records only: no frame continued
  }
  // Only the drop counts are reported: the certificate checks passed. (A
  // collector just restarted on a busy machine may also hang up during a
  // first handshake, which the next connection makes good.)
  for (const std::string& m : reports->messages()) {
    const bool hungUp = m.find(" closed the connection during the handshake") != std::string::npos;
    EXPECT_TRUE(m.find("events dropped while disconnected") != std::string::npos || hungUp) << m;
  }
}

// --- RELP over TLS ---------------------------------------------------------------

struct RelpCase {
  // The accepted case leaves expected empty, because the test then looks at the records and not at
  // a reason.
  const char* name;
  const char* serverCertificate;
  const char* clientCertificate;  // empty: none
  bool accepted;
  const char* expected;  // refused: the start of the reason, after the peer
};

class RelpOverTls : public TlsTest, public ::testing::WithParamInterface<RelpCase> {};

// imrelp with tls="on" and certvalid: a trusted server and a client with a
// certificate of the CA get every event once; a server of another CA, or
// a client without a certificate or with one of another CA, is refused
// before any event goes out, and the reason is reported.
TEST_P(RelpOverTls, DeliversOnlyBetweenTrustedPeers) {
  if (!haveRsyslog()) GTEST_SKIP() << "rsyslog not installed";
  const RelpCase& c = GetParam();
  const std::string folder = work("relp");
  RsyslogRelpTls engine(folder, port, c.serverCertificate);
  output = folder + "/out-1.log";
  ASSERT_TRUE(engine.start(output)) << engine.diagnostics();
  const std::string certificate = c.clientCertificate;
  Settings settings = certificate.empty() ? Settings() : clientCertificate(certificate);
  // appender() already sets Transport to "tls", and this later entry replaces it. RELP then needs
  // the separate Tls switch to be encrypted.
  settings.push_back({"Transport", "relp"});
  settings.push_back({"Tls", "true"});
  settings.push_back({"ShutdownTimeout", "1000"});
  Reports* reports = nullptr;
  SyslogPtr sender = appender(settings, &reports);
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  if (c.accepted) {
    const int threads = 4;
    const int perThread = 2500;
    // 4 threads of 2500 events make 10000 records. There is no probe in this test, so the number
    // awaited is exactly the number sent.
    logInThreads(*sender, threads, perThread);
    // Flushed before the wait, so that events the appender may still hold are on their way when
    // the records are counted.
    sender->flush();
    ASSERT_TRUE(engine.waitForRecords(threads * perThread)) << reports->all()
                                                            << engine.diagnostics();
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
    expectExactlyOnce(engine.records(), threads, perThread);
    // On a loaded machine imrelp, just started, has been seen to hang up in
    // the middle of the first handshake; the sender tries again and
    // delivers. Anything else reported (a certificate check) is a fault.
    for (const std::string& m : reports->messages()) {
      EXPECT_NE(m.find("closed the connection during the handshake"), std::string::npos) << m;
    }
  } else {
    sender->doAppend(event("must not arrive"));
    // The table gives only the end of the report; the peer is added here because the port is
    // chosen anew for each test.
    const std::string expected = "SyslogAppender: cannot open a RELP session with 127.0.0.1:" +
                                 std::to_string(port) + ": " + c.expected;
    // Polls for at least one matching report, because neither the moment of the refusal nor the
    // number of attempts is fixed.
    EXPECT_TRUE(engine_test::waitFor([&] { return reports->count(expected) > 0; }))
        << reports->all() << engine.diagnostics();
    // Checked before close(), while the appender still holds the refused event and could send it.
    EXPECT_TRUE(nothingWritten());
    sender->close();
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  }
}

// Where the client refuses the server, the exact reason is known. Where the collector refuses the
// client, only the "TLS: " prefix is expected, as the rest depends on how the refusal reaches the
// client.
INSTANTIATE_TEST_SUITE_P(
    Certificates, RelpOverTls,
    ::testing::Values(
        RelpCase{"trusted_server_and_client_certificate", "server", "client", true, ""},
        RelpCase{"server_of_another_ca", "otherca-server", "client", false,
                 "TLS: certificate of 127.0.0.1 is not trusted ("},
        RelpCase{"no_client_certificate", "server", "", false, "TLS: "},
        RelpCase{"client_certificate_of_another_ca", "server", "client-otherca", false, "TLS: "}),
    [](const ::testing::TestParamInfo<RelpCase>& param) { return param.param.name; });

// --- The socket appender and the receiver ---------------------------------------

// The receiver with TLS: a client without a certificate is refused, one with
// a certificate delivers its events, the records unchanged inside TLS.
TEST_F(TlsTest, ReceiverRefusesClientsWithoutCertificateAndServesTheOthers) {
  if (kWindows) {
    // AcceptSecurityContext answers SEC_E_UNSUPPORTED_FUNCTION under wine 8:
    // wine's SChannel has no server side.
    GTEST_SKIP() << "wine's SChannel cannot serve TLS (no server side)";
  }
  // A hierarchy of the test's own receives the events, so they do not mix with the logging of the
  // sending side in the same process.
  sorvane::Hierarchy destination;
  sorvane::helpers::SharedObjectPtr<sorvane_test::MemoryAppender> text(
      new sorvane_test::MemoryAppender);
  // The events have an empty NDC, so what %x shows between the angle brackets is the ServerName of
  // the client: "app.db <alpha> first".
  text->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%c <%x> %m%n")));
  destination.getRoot().addAppender(sorvane::SharedAppenderPtr(text.get()));
  destination.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
  // The receiver is given the address of this context, so it is declared first and destroyed after
  // it. Passing the CA as well is what makes client certificates a requirement.
  const sorvane::helpers::TlsServerContext context(certificates.pem("server"),
                                                   certificates.key("server"), certificates.ca());
  ASSERT_TRUE(context.isValid()) << context.getError();
  // Port 0 lets the system pick a free port, which the clients then ask for with port().
  receiver::LogReceiver logReceiver(destination, 0, false, receiver::kMaxRecordLength,
                                    receiver::kDefaultMaxClients, std::chrono::seconds(30),
                                    &context);
  ASSERT_TRUE(logReceiver.isListening());
  logReceiver.start();
  const auto client = [&](const Settings& settings, Reports** reports) {
    Properties p;
    p.setProperty("host", "127.0.0.1");
    p.setProperty("port", std::to_string(logReceiver.port()));
    p.setProperty("ServerName", "alpha");
    p.setProperty("Tls", "true");
    p.setProperty("TlsCAFile", certificates.ca());
    for (const auto& entry : settings) p.setProperty(entry.first, entry.second);
    // The constructor connects at once, before the test's handler can be set, so what it reports
    // is silenced here.
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    sorvane::SharedAppenderPtr appender(new sorvane::SocketAppender(p));
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
    *reports = new Reports;
    // The appender owns the handler, so the reports can be read only while the appender exists.
    appender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(*reports));
    return appender;
  };
  // The running total of sessions the receiver must have finished: two refused ones, then one that
  // delivers, three in all.
  unsigned long sessions = 0;
  {
    Reports* reports = nullptr;
    sorvane::SharedAppenderPtr anonymous = client({}, &reports);
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    anonymous->doAppend(event("from nobody"));
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
    // Only the event's attempt is counted, since the constructor's failure came before this
    // handler was set.
    EXPECT_EQ(reports->count("TLS: "), 1) << reports->all();
    anonymous->close();
    // The constructor's attempt and the event's.
    sessions += 2;
    // The refusals are written by the receiver on its own time, so the text is read only once both
    // sessions are over.
    logReceiver.waitForFinishedSessions(sessions);
    EXPECT_EQ(text->str().find("from nobody"), std::string::npos);
    EXPECT_NE(text->str().find("receiver <> client 1 refused: TLS: "), std::string::npos)
        << text->str();
  }
  Reports* reports = nullptr;
  sorvane::SharedAppenderPtr known = client(clientCertificate("client"), &reports);
  known->doAppend(event("first"));
  known->doAppend(event("second"));
  // Closing ends the session, and without that the wait on the next line would have no finished
  // session to count.
  known->close();
  logReceiver.waitForFinishedSessions(++sessions);
  EXPECT_TRUE(reports->messages().empty()) << reports->all();
  // Searching for both lines as one string also checks that they arrived in order with nothing
  // between them.
  EXPECT_NE(text->str().find("app.db <alpha> first\napp.db <alpha> second\n"), std::string::npos)
      << text->str();
  logReceiver.stop();
}

}  // namespace

// Either collector is enough to go on, and the tests that need the other one skip themselves. With
// neither, the whole program is skipped, including the receiver test, which uses no collector.
int main(int argc, char** argv) {
  if (!haveRsyslog() && !haveSyslogNg()) {
    std::cout << "neither rsyslogd nor syslog-ng is installed: skipped\n";
    return engine_test::kSkipped;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
