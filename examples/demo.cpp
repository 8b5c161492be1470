// A small application that logs from a few threads, each with its own
// nested diagnostic context. By default it is configured from
// examples/demo.properties and watches that file: edit it while the demo
// runs and the output changes. The file is looked for under the working
// folder, then beside the program's own folder (bin/../examples, as the
// ZIP and an install lay it out), so that the demo also runs when started
// from its bin folder. With --in-code it configures the same kind of set-up
// in code instead.
//
//   demo [--config FILE] [--seconds N] [--in-code]
#include <sorvane/sorvane.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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

// The set-up of demo.properties, written in code.
void configureInCode() {
  // Console output with time, thread, level, logger and context.
  sorvane::SharedAppenderPtr console(new sorvane::ConsoleAppender);
  console->setName("console");
  console->setLayout(std::unique_ptr<sorvane::Layout>(
      new sorvane::PatternLayout("%D{%H:%M:%S,%q} [%t] %-5p %-12c <%x> - %m%n")));
  // A filter: drop heartbeat chatter.
  sorvane::helpers::Properties filterKeys;
  filterKeys.setProperty("StringToMatch", "heartbeat");
  filterKeys.setProperty("AcceptOnMatch", "false");
  console->setFilter(new sorvane::spi::StringMatchFilter(filterKeys));

  // A rolling file: logs/demo.log, rolled over into demo.log.1 ... demo.log.3
  // past 1 MB.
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
  Logger::getInstance("demo.db").setLogLevel(sorvane::TRACE_LOG_LEVEL);
}

// The folder of the running program: from /proc/self/exe where there is
// one (Linux), else from argv[0] (Windows gives the whole path to a program
// started by a double-click or by path). Empty when neither tells.
std::filesystem::path programFolder(const char* argv0) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.parent_path();
  if (argv0 == nullptr || *argv0 == '\0') return std::filesystem::path();
  const std::filesystem::path program = std::filesystem::absolute(argv0, error);
  return error ? std::filesystem::path() : program.parent_path();
}

// The demo's configuration when none was named: examples/demo.properties
// under the working folder, else beside the program's folder. Empty, with
// the places looked at in *lookedAt, when there is none.
std::string findConfiguration(const char* argv0, std::vector<std::string>* lookedAt) {
  std::vector<std::filesystem::path> candidates = {"examples/demo.properties"};
  const std::filesystem::path folder = programFolder(argv0);
  if (!folder.empty()) candidates.push_back(folder.parent_path() / "examples" / "demo.properties");
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    lookedAt->push_back(std::filesystem::absolute(candidate, error).lexically_normal().string());
  }
  return std::string();
}

// One round of work: three worker threads and a traced migration.
void runRound(int number) {
  Logger main = Logger::getInstance("demo");
  SORVANE_INFO(main, "round " << number << " starting");
  std::vector<std::thread> threads;
  for (int id = 1; id <= 3; ++id) threads.emplace_back(worker, id);
  for (auto& t : threads) t.join();
  migrate(Logger::getInstance("demo.db"));
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  int seconds = 0;
  bool inCode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--in-code") {
      inCode = true;
    } else {
      std::cerr << "usage: demo [--config FILE] [--seconds N] [--in-code]" << std::endl;
      return 2;
    }
  }

  if (!inCode) {
    std::error_code error;
    if (config.empty()) {
      std::vector<std::string> lookedAt;
      config = findConfiguration(argc > 0 ? argv[0] : nullptr, &lookedAt);
      if (config.empty()) {
        std::cerr << "demo: no configuration found; looked for";
        for (std::size_t i = 0; i < lookedAt.size(); ++i) {
          std::cerr << (i == 0 ? " " : " and ") << lookedAt[i];
        }
        std::cerr << " (name one with --config FILE, or use --in-code)" << std::endl;
        return 1;
      }
    } else if (!std::filesystem::is_regular_file(config, error)) {
      std::cerr << "demo: cannot read the configuration " << config << std::endl;
      return 1;
    }
  }

  std::unique_ptr<sorvane::ConfigureAndWatchThread> watch;
  if (inCode) {
    // The log files go to logs/ under the working directory. From
    // demo.properties the appenders make it (CreateDirectories); here the
    // demo does. A folder that cannot be made is reported by the appender,
    // as a file it cannot open.
    std::error_code folderError;
    std::filesystem::create_directories("logs", folderError);
    configureInCode();
  } else {
    // Configures now, then looks at the file every second.
    watch.reset(new sorvane::ConfigureAndWatchThread(config, 1000));
  }

  // One round, or one round a second for the given time, so that an edit
  // of the file shows in the output.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int number = 0;
  do {
    runRound(++number);
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  } while (std::chrono::steady_clock::now() < end);

  SORVANE_INFO(Logger::getInstance("demo"), "demo done");
  watch.reset();
  Logger::shutdown();
  return 0;
}
