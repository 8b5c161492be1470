// Configures a fresh hierarchy from arbitrary properties text (environment
// references and logger configuration strings included), with the working
// directory in a folder of its own so that file appenders write there, then
// logs through the result.
#include <sorvane/configurator.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/hierarchy.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    const auto dir = std::filesystem::temp_directory_path() / "sorvane-fuzz-configurator";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)setup;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Socket, syslog and event log appenders would reach the network or the
  // system log, the failure handler would take over the fuzzer's own crash
  // signals, and pruning would remove files by pattern: keep the fuzzer local
  // and its findings its own.
  for (const char* remote : {"SocketAppender", "SyslogAppender", "NTEventLogAppender",
                             "failureHandler", "MaxAgeDays", "MaxTotalSize"}) {
    for (std::string::size_type at; (at = text.find(remote)) != std::string::npos;) {
      text.replace(at, 1, "_");
    }
  }
  sorvane::Hierarchy h;
  std::istringstream in(text);
  sorvane::PropertyConfigurator configurator(in, h);
  configurator.configure();
  for (const sorvane::Logger& logger : h.getCurrentLoggers()) {
    logger.log(sorvane::ERROR_LOG_LEVEL, "fuzz event", __FILE__, __LINE__);
  }
  h.getRoot().log(sorvane::FATAL_LOG_LEVEL, "fuzz event", __FILE__, __LINE__);
  return 0;
}
