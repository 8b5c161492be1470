// A program that logs numbered events ("c-0", "c-1", ...) over RELP with a
// spool while the collector is down, and says how far it got: after the
// doAppend of event announce-1 has returned it writes announce to the
// progress file, then logs the rest and waits to be killed.
//
// relp_child PORT SPOOLDIR COUNT ANNOUNCE PROGRESSFILE
#include <sorvane/helpers/loglog.h>
#include <sorvane/loglevel.h>
#include <sorvane/syslogappender.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  sorvane::helpers::Properties p;
  p.setProperty("Transport", "relp");
  p.setProperty("Host", "127.0.0.1");
  p.setProperty("Port", argv[1]);
  p.setProperty("SpoolDir", argv[2]);
  p.setProperty("AppName", "sorvane-test");
  p.setProperty("ReconnectionDelay", "100");
  sorvane::helpers::SharedObjectPtr<sorvane::SyslogAppender> appender(
      new sorvane::SyslogAppender(p));
  const int count = std::atoi(argv[3]);
  const int announce = std::atoi(argv[4]);
  for (int n = 0; n < count; ++n) {
    appender->doAppend(sorvane::spi::InternalLoggingEvent(
        "app.db", sorvane::INFO_LOG_LEVEL, "", "c-" + std::to_string(n), "worker-1",
        sorvane::helpers::Time::gettimeofday(), "", -1));
    if (n + 1 == announce) {
      const std::string progress = argv[5];
      {
        std::ofstream out(progress + ".tmp", std::ios::binary);
        out << announce << "\n";
      }
      std::rename((progress + ".tmp").c_str(), progress.c_str());
    }
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
