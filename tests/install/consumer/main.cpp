// A program built against an installed sorvane: it must compile with the
// installed headers, link with the installed library and run.
#include <sorvane/sorvane.h>

#include <iostream>
#include <string>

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
  std::cout << "consumer ok " << sorvane::getLogLevelManager().toString(level) << std::endl;
  return 0;
}
