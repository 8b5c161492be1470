// A program built against an installed sorvane: it must compile with the
// installed headers, link with the installed library and run. Built through
// the CMake package it uses sorvane::format and the {fmt} macros too.
#include <sorvane/sorvane.h>
#if defined(SORVANE_CONSUMER_FORMAT)
#include <sorvane/format.h>
#endif

#include <iostream>
#include <sstream>
#include <string>

namespace {

// The text one statement gives through a PatternLayout.
class Capture : public sorvane::Appender {
 public:
  Capture() { setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%m"))); }
  ~Capture() override { destructorImpl(); }
  void close() override {}
  std::string str() const { return out.str(); }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    layout->formatAndAppend(out, event);
  }

 private:
  std::ostringstream out;
};

}  // namespace

int main() {
  sorvane::helpers::Properties properties;
  properties.setProperty("sorvane.rootLogger", "INFO");
  const sorvane::LogLevel level =
      sorvane::getLogLevelManager().fromString(properties.getProperty("sorvane.rootLogger"));
  sorvane::NDCContextCreator context("consumer");
  sorvane::spi::InternalLoggingEvent event("consumer", level, "installed", __FILE__, __LINE__);
  if (event.getNDC() != "consumer" || level != sorvane::INFO_LOG_LEVEL) return 1;
  // The installed headers and the library the program loaded are one version.
  const std::string headers = std::to_string(SORVANE_VERSION / 10000) + "." +
                              std::to_string(SORVANE_VERSION / 100 % 100) + "." +
                              std::to_string(SORVANE_VERSION % 100);
  if (headers != sorvane::getVersionString()) {
    std::cout << "headers " << headers << ", library " << sorvane::getVersionString() << std::endl;
    return 1;
  }
#if defined(SORVANE_CONSUMER_FORMAT)
  sorvane::helpers::SharedObjectPtr<Capture> capture(new Capture);
  sorvane::Logger logger = sorvane::Logger::getInstance("consumer");
  logger.addAppender(capture.get());
  SORVANE_INFO_FMT(logger, "{} {}", "formatted", 42);
  logger.removeAllAppenders();
  if (capture->str() != "formatted 42") return 2;
#endif
  std::cout << "consumer ok " << sorvane::getLogLevelManager().toString(level) << std::endl;
  return 0;
}
