// Configures a fresh hierarchy from arbitrary properties text (environment
// references and logger configuration strings included), with the working
// directory in a folder of its own so that file appenders write there, then
// logs through the result: one event per logger, and, when the text names
// a RollingFileAppender, enough bytes through the root and the first
// loggers to take a rolling file past the smallest MaxFileSize, so that
// rollovers (and compression) happen. The folder is
// emptied after each input. scripts/fuzz passes fuzz/configurator.dict,
// every key and type name of docs/configuration.md; the seeds include the
// docs' example blocks.
#include <sorvane/configurator.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/hierarchy.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A stream buffer that takes every character and keeps none.
class Discard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    // A folder of this process's own: the folder is emptied after each input.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("sorvane-fuzz-configurator-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // Console appenders write through std::cout and std::cerr: into nothing,
    // so that the bulk events do not fill the fuzzer's log. libFuzzer and
    // the sanitizers write to the descriptors themselves and still show.
    static Discard nowhere;
    std::cout.rdbuf(&nowhere);
    std::cerr.rdbuf(&nowhere);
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
  {
    sorvane::Hierarchy h;
    std::istringstream in(text);
    sorvane::PropertyConfigurator configurator(in, h);
    configurator.configure();
    std::vector<sorvane::Logger> loggers = h.getCurrentLoggers();
    for (const sorvane::Logger& logger : loggers) {
      logger.log(sorvane::ERROR_LOG_LEVEL, "fuzz event", __FILE__, __LINE__);
    }
    h.getRoot().log(sorvane::FATAL_LOG_LEVEL, "fuzz event", __FILE__, __LINE__);
    // Three events of 72 KiB pass 204800 bytes, the smallest MaxFileSize.
    // Only where a size-rolling appender may be configured: writing them
    // costs most of an input's time, and nothing else rolls by size.
    if (text.find("sorvane::RollingFileAppender") != std::string::npos) {
      static const std::string bulk(72 * 1024, 'x');
      if (loggers.size() > 2) loggers.erase(loggers.begin() + 2, loggers.end());
      loggers.push_back(h.getRoot());
      for (const sorvane::Logger& logger : loggers) {
        for (int i = 0; i < 3; ++i) logger.log(sorvane::FATAL_LOG_LEVEL, bulk, __FILE__, __LINE__);
      }
    }
    h.shutdown();
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  return 0;
}
