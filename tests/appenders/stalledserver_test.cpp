// A server that stopped accepting (its backlog full): the socket appender
// and the syslog appender over TCP wait no longer than their connect
// time-out, in the constructor and at every event, and while the
// reconnection delay runs they do not try at all.
#include <gtest/gtest.h>
#include <sorvane/socketappender.h>
#include <sorvane/syslogappender.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing_support.h"

namespace {

using sorvane_test::capture;
using sorvane_test::props;
using Clock = std::chrono::steady_clock;

#if !defined(_WIN32)

// A listener that never accepts, with its backlog filled by connections of
// its own, so that a further connection attempt gets no answer at all.
class StalledServer {
 public:
  StalledServer() : listener_(sorvane::platform::socketCreate()) {
    sorvane::platform::resolveIPv4("127.0.0.1", &loopback_);
    sorvane::platform::socketBindAndListen(listener_, loopback_, 0, 0);
    port_ = sorvane::platform::socketLocalPort(listener_);
    for (int i = 0; i < 8; ++i) {
      const sorvane::platform::SocketHandle client = sorvane::platform::socketCreate();
      const bool connected = sorvane::platform::socketConnectWithin(
          client, loopback_, static_cast<unsigned short>(port_), 200);
      fillers_.push_back(client);
      if (!connected) {
        full_ = true;
        break;
      }
    }
  }
  ~StalledServer() {
    for (const auto handle : fillers_) sorvane::platform::socketClose(handle);
    sorvane::platform::socketClose(listener_);
  }
  bool full() const { return full_; }
  int port() const { return port_; }

 private:
  sorvane::platform::SocketHandle listener_;
  unsigned int loopback_ = 0;
  int port_ = -1;
  bool full_ = false;
  std::vector<sorvane::platform::SocketHandle> fillers_;
};

const long kTimeout = 400;
const std::string kTimeoutText = std::to_string(kTimeout);
// Tells one wait of ConnectTimeout from two, or from the system's own
// time-out (minutes), with room for a busy machine.
const auto kBound = std::chrono::milliseconds(kTimeout * 7 / 4);

template <class Body>
Clock::duration timed(Body body) {
  const Clock::time_point start = Clock::now();
  body();
  return Clock::now() - start;
}

TEST(StalledServer, SocketAppenderWaitsNoLongerThanItsConnectTimeout) {
  StalledServer server;
  ASSERT_TRUE(server.full());
  sorvane::SharedAppenderPtr appender;
  capture([&] {
    EXPECT_LE(timed([&] {
                appender = sorvane::SharedAppenderPtr(
                    new sorvane::SocketAppender("127.0.0.1", server.port(), "", kTimeout));
              }),
              kBound);
    for (int i = 0; i < 2; ++i) {
      EXPECT_LE(timed([&] { appender->doAppend(sorvane_test::event("stalled")); }), kBound);
    }
  });
}

TEST(StalledServer, AppendersWithADelayMakeNoAttemptWhileItRuns) {
  StalledServer server;
  ASSERT_TRUE(server.full());
  const std::string port = std::to_string(server.port());
  // A minute, and the largest delay the key accepts (a larger one is
  // refused with a warning): added to the steady clock, neither may reach a
  // point in the past, where every event would try to connect.
  for (const char* delay : {"60000", "2147483647"}) {
    SCOPED_TRACE(std::string("ReconnectionDelay=") + delay);
    std::vector<sorvane::SharedAppenderPtr> appenders;
    capture([&] {
      EXPECT_LE(
          timed([&] {
            appenders.push_back(new sorvane::SocketAppender(props({{"host", "127.0.0.1"},
                                                                   {"port", port},
                                                                   {"ConnectTimeout", kTimeoutText},
                                                                   {"ReconnectionDelay", delay}})));
          }),
          kBound);
      EXPECT_LE(
          timed([&] {
            appenders.push_back(new sorvane::SyslogAppender(props({{"Host", "127.0.0.1"},
                                                                   {"Port", port},
                                                                   {"Transport", "tcp"},
                                                                   {"ConnectTimeout", kTimeoutText},
                                                                   {"ReconnectionDelay", delay}})));
          }),
          kBound);
    });
    // 1000 events in well under one connect time-out: none tried to connect.
    for (const auto& appender : appenders) {
      const auto seen = capture([&] {
        EXPECT_LT(timed([&] {
                    for (int i = 0; i < 1000; ++i) appender->doAppend(sorvane_test::event("dropped"));
                  }),
                  std::chrono::milliseconds(kTimeout));
      });
      EXPECT_EQ(seen.err, "");  // no per-event report
    }
  }
}

TEST(StalledServer, SyslogAppenderWaitsNoLongerThanItsConnectTimeout) {
  StalledServer server;
  ASSERT_TRUE(server.full());
  sorvane::SharedAppenderPtr appender;
  capture([&] {
    EXPECT_LE(timed([&] {
                appender = sorvane::SharedAppenderPtr(
                    new sorvane::SyslogAppender(props({{"Host", "127.0.0.1"},
                                                       {"Port", std::to_string(server.port())},
                                                       {"Transport", "tcp"},
                                                       {"ConnectTimeout", kTimeoutText},
                                                       {"ReconnectionDelay", "0"}})));
              }),
              kBound);
    for (int i = 0; i < 2; ++i) {
      EXPECT_LE(timed([&] { appender->doAppend(sorvane_test::event("stalled")); }), kBound);
    }
  });
}

#endif  // !_WIN32

}  // namespace
