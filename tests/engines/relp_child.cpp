// A program that logs numbered events ("c-0", "c-1", ...) over RELP.
//
// relp_child kill PORT SPOOLDIR COUNT ANNOUNCE PROGRESSFILE
//   with a spool, while the collector is down: after the doAppend of event
//   ANNOUNCE-1 has returned it writes ANNOUNCE to the progress file, then
//   logs the rest and waits to be killed.
// relp_child exit PORT - COUNT
//   through the root logger, the queue in memory, then returns from main
//   without shutting the library down: the program's static destruction
//   (the ExitDrain of <sorvane/sorvane.h>) waits for the acknowledgements
//   while the sender thread still runs.
#include <sorvane/sorvane.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  ++argv;
  --argc;
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  sorvane::helpers::Properties p;
  p.setProperty("Transport", "relp");
  p.setProperty("Host", "127.0.0.1");
  p.setProperty("Port", argv[1]);
  if (mode == "kill") p.setProperty("SpoolDir", argv[2]);
  p.setProperty("AppName", "sorvane-test");
  p.setProperty("ReconnectionDelay", "100");
  sorvane::helpers::SharedObjectPtr<sorvane::SyslogAppender> appender(
      new sorvane::SyslogAppender(p));
  const int count = std::atoi(argv[3]);
  if (mode == "exit") {
    sorvane::Logger root = sorvane::Logger::getRoot();
    root.addAppender(sorvane::SharedAppenderPtr(appender.get()));
    for (int n = 0; n < count; ++n) {
      root.forcedLog(sorvane::INFO_LOG_LEVEL, "c-" + std::to_string(n));
    }
    return 0;
  }
  if (argc != 6) return 2;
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
