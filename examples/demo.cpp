// A small application that configures sorvane in code and logs from a few
// threads, each with its own nested diagnostic context, to the console and
// to a rolling file, logs/demo.log under the working directory.
#include <sorvane/sorvane.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

using sorvane::Logger;

namespace {

// Serves a few requests under a context naming the worker and the request.
void worker(int id) {
  Logger log = Logger::getInstance("demo.worker");
  sorvane::NDCContextCreator workerContext("worker-" + std::to_string(id));
  for (int request = 1; request <= 2; ++request) {
    sorvane::NDCContextCreator requestContext("req-" + std::to_string(request));
    SORVANE_INFO(log, "serving request " << request);
    SORVANE_DEBUG(log, "cache hit ratio " << 0.5 + 0.1 * id);
    if (id == 2 && request == 2) SORVANE_WARN(log, "slow backend: " << 250 << " ms");
  }
}

void migrate(const Logger& db) {
  SORVANE_TRACE_METHOD(db, "migrate()");
  SORVANE_INFO(db, "schema at version " << 7);
  SORVANE_DEBUG(db, "heartbeat from the connection pool");  // filtered out below
}

}  // namespace

int main() {
  // Console output with time, thread, level, logger and context.
  sorvane::SharedAppenderPtr console(new sorvane::ConsoleAppender);
  console->setName("console");
  console->setLayout(std::unique_ptr<sorvane::Layout>(
      new sorvane::PatternLayout("%D{%H:%M:%S,%q} [%t] %-5p %-12c <%x> - %m%n")));
  // A filter: drop heartbeat chatter.
  sorvane::helpers::SharedObjectPtr<sorvane::spi::Filter> noHeartbeats(
      new sorvane::spi::StringMatchFilter([] {
        sorvane::helpers::Properties p;
        p.setProperty("StringToMatch", "heartbeat");
        p.setProperty("AcceptOnMatch", "false");
        return p;
      }()));
  console->setFilter(noHeartbeats);

  // A rolling file: logs/demo.log, rolled over into demo.log.1 ... demo.log.3
  // past 1 MB. A folder that cannot be made is reported by the appender
  // itself, as a file it cannot open.
  std::error_code folderError;
  std::filesystem::create_directories("logs", folderError);
  sorvane::SharedAppenderPtr file(
      new sorvane::RollingFileAppender("logs/demo.log", 1024 * 1024, 3, false));
  file->setName("file");
  file->setLayout(std::unique_ptr<sorvane::Layout>(
      new sorvane::PatternLayout("%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c <%x> - %m%n")));

  Logger root = Logger::getRoot();
  root.addAppender(console);
  root.addAppender(file);
  root.setLogLevel(sorvane::DEBUG_LOG_LEVEL);

  // A threshold: the workers' logger reports INFO and above only.
  Logger::getInstance("demo.worker").setLogLevel(sorvane::INFO_LOG_LEVEL);

  Logger main = Logger::getInstance("demo");
  SORVANE_INFO(main, "demo starting");

  std::vector<std::thread> threads;
  for (int id = 1; id <= 3; ++id) threads.emplace_back(worker, id);
  for (auto& t : threads) t.join();

  Logger db = Logger::getInstance("demo.db");
  db.setLogLevel(sorvane::TRACE_LOG_LEVEL);
  migrate(db);

  SORVANE_INFO(main, "demo done");
  Logger::shutdown();
  return 0;
}
