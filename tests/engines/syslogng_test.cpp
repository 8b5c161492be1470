// The syslog appender against a real syslog-ng 3.38, unpacked from its
// Debian package into a folder of its own and started by the test with the
// source of docs/shipping.md: a syslog() source over TCP, writing
// $PROGRAM $PID $MSGID $SDATA $MSG. Every field is what sorvane sent.
#include <gtest/gtest.h>
#include <sorvane/loglevel.h>
#include <sorvane/mdc.h>
#include <sorvane/syslogappender.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/engine_support.h"
#include "platform/platform.h"

namespace {

using engine_test::Record;
using sorvane::SyslogAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

typedef sorvane::helpers::SharedObjectPtr<SyslogAppender> SyslogPtr;

// These constants are initialised in the order they stand, so kRoot must stay above kProgram,
// which is built from it.
const std::string kRoot = SORVANE_SYSLOG_NG_ROOT;
const std::string kProgram = kRoot + "/usr/sbin/syslog-ng";
// The appender runs inside the test's own process, so the PID field is expected to be this one.
const std::string kPid = std::to_string(sorvane::platform::processId());

using engine_test::documentedSnippet;

class SyslogNg : public engine_test::EngineProcess {
 public:
  using EngineProcess::EngineProcess;

 protected:
  // Only the address and port of the documented source are changed; the version line, destination
  // and log path are added around it. The log statement names s_sorvane, which the snippet has to
  // define. With |~| between the fields and ~~~ after the last, a space, quote or bracket inside a
  // field cannot be taken for a separator.
  std::string writeConfiguration(const std::string& output) override {
    std::string source = documentedSnippet("syslog-ng");
    source = engine_test::replaceAll(source, "ip(\"0.0.0.0\")", "ip(\"127.0.0.1\")");
    source = engine_test::replaceAll(source, "port(514)", "port(" + std::to_string(port_) + ")");
    const std::string config =
        "@version: 3.38\n" + source +
        "destination d_test {\n"
        "  file(\"" +
        output +
        "\"\n"
        "       template(\"$PROGRAM|~|$PID|~|$MSGID|~|$SDATA|~|$MSG~~~\\n\")\n"
        "       template-escape(no));\n"
        "};\n"
        "log { source(s_sorvane); destination(d_test); };\n";
    const std::string path = folder_ + "/syslog-ng.conf";
    engine_test::writeFile(path, config);
    return path;
  }
  // exec replaces the shell, so the process left running is syslog-ng itself, and -F keeps it in
  // the foreground. Libraries and modules come from the unpacked package, while the state, pid and
  // control files go to the work folder, apart from those of an installed syslog-ng.
  std::string commandLine(const std::string& config) const override {
    return "LD_LIBRARY_PATH='" + kRoot + "/usr/lib/syslog-ng' exec '" + kProgram +
           "' -F --no-caps --module-path='" + kRoot + "/usr/lib/syslog-ng/3.38' -f '" + config +
           "' -R '" + folder_ + "/syslog-ng.persist' -p '" + folder_ + "/syslog-ng.pid' -c '" +
           folder_ + "/syslog-ng.ctl'";
  }
};

struct FieldCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  sorvane::LogLevel level;
  std::string ndc;
  std::string message;
  Record expected;  // PROGRAM, PID, MSGID (empty for the nil "-"), SDATA, MSG
};

// The argument is pasted in unchanged, so it brings its own leading space and is already escaped;
// an empty one closes the element right after the thread name.
std::string sd(const std::string& ndcParam) {
  return "[sorvane@32473 logger=\"app.db\" thread=\"worker-1\"" + ndcParam + "]";
}

TEST(SyslogNg, EveryParsedFieldIsWhatWasSent) {
  const std::string folder = engine_test::workFolder("syslog-ng-fields");
  const int port = engine_test::freePort();
  ASSERT_FALSE(documentedSnippet("syslog-ng").empty());
  SyslogNg engine(folder, port);
  ASSERT_TRUE(engine.start(folder + "/out.log")) << engine.diagnostics();
  const std::string tenKiB(10 * 1024, 'k');
  // In the third case the quotes, the backslash and the closing brackets each gain a backslash
  // while the opening bracket stays as it is: [x] is expected as [x\]. The non-ASCII message is
  // split into two literals because a hex escape takes in the hex digits that follow it and would
  // swallow the e.
  const std::vector<FieldCase> cases = {
      {"plain",
       {},
       sorvane::INFO_LOG_LEVEL,
       "",
       "hello world",
       {"sorvane-test", kPid, "", sd(""), "hello world"}},
      {"message_id",
       {{"MessageId", "ID47"}},
       sorvane::ERROR_LOG_LEVEL,
       "",
       "m",
       {"sorvane-test", kPid, "ID47", sd(""), "m"}},
      {"ndc_quotes_backslashes_brackets",
       {},
       sorvane::WARN_LOG_LEVEL,
       "say \"hi\" \\ [x] ]",
       "m",
       {"sorvane-test", kPid, "", sd(" ndc=\"say \\\"hi\\\" \\\\ [x\\] \\]\""), "m"}},
      {"ten_kib",
       {},
       sorvane::INFO_LOG_LEVEL,
       "",
       tenKiB,
       {"sorvane-test", kPid, "", sd(""), tenKiB}},
      {"non_ascii_utf8",
       {},
       sorvane::INFO_LOG_LEVEL,
       "r\xc3\xa9q",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac",
       {"sorvane-test", kPid, "", sd(" ndc=\"r\xc3\xa9q\""),
        "gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac"}},
  };
  // One event is sent at a time and its record awaited before the next, so record i belongs to
  // case i although each case has an appender of its own.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FieldCase& c = cases[i];
    Properties p;
    p.setProperty("Host", "127.0.0.1");
    p.setProperty("Port", std::to_string(port));
    p.setProperty("Transport", "tcp");
    p.setProperty("AppName", "sorvane-test");
    p.setProperty("Hostname", "testhost");
    for (const auto& entry : c.settings) p.setProperty(entry.first, entry.second);
    SyslogPtr sender(new SyslogAppender(p));
    sender->doAppend(InternalLoggingEvent("app.db", c.level, c.ndc, c.message, "worker-1",
                                          Time::gettimeofday(), "", -1));
    // This has to be an ASSERT: without the record, indexing records() at i would run past its
    // end.
    ASSERT_TRUE(engine.waitForRecords(i + 1)) << c.name << "\n" << engine.diagnostics();
    EXPECT_EQ(engine.records()[i], c.expected) << c.name;
  }
}

// The logging thread's MDC as further parameters, with characters that
// must be escaped: syslog-ng parses the element and writes it back whole.
TEST(SyslogNg, MdcEntriesArriveAsParameters) {
  const std::string folder = engine_test::workFolder("syslog-ng-mdc");
  const int port = engine_test::freePort();
  SyslogNg engine(folder, port);
  ASSERT_TRUE(engine.start(folder + "/out.log")) << engine.diagnostics();
  Properties p;
  p.setProperty("Host", "127.0.0.1");
  p.setProperty("Port", std::to_string(port));
  p.setProperty("Transport", "tcp");
  p.setProperty("AppName", "sorvane-test");
  SyslogPtr sender(new SyslogAppender(p));
  // Both scopes must be open on this thread when the event is built and appended, or it would
  // carry no entries.
  sorvane::MDCScope tenant("tenant", "acme");
  sorvane::MDCScope user("user id", "a\"b]c");
  // This constructor is given no thread name, so the expected text below asks the event for it.
  const InternalLoggingEvent live("app.db", sorvane::INFO_LOG_LEVEL, "with mdc", nullptr, -1);
  sender->doAppend(live);
  ASSERT_TRUE(engine.waitForRecords(1)) << engine.diagnostics();
  // The space in the key is expected as an underscore, user_id, and the value a"b]c with its quote
  // and bracket escaped.
  EXPECT_EQ(engine.records()[0],
            (Record{"sorvane-test", kPid, "",
                    "[sorvane@32473 logger=\"app.db\" thread=\"" + live.getThread() +
                        "\" tenant=\"acme\" user_id=\"a\\\"b\\]c\"]",
                    "with mdc"}));
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::exists(kProgram)) {
    std::cout << "syslog-ng is not unpacked at " << kRoot << ": skipped\n";
    return engine_test::kSkipped;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
