// A program built against an installed sorvane: it must compile with the
// installed headers, link with the installed library and run.
#include <sorvane/sorvane.h>

#include <iostream>

int main() {
  sorvane::helpers::Properties properties;
  properties.setProperty("sorvane.rootLogger", "INFO");
  const sorvane::LogLevel level =
      sorvane::getLogLevelManager().fromString(properties.getProperty("sorvane.rootLogger"));
  sorvane::NDCContextCreator context("consumer");
  sorvane::spi::InternalLoggingEvent event("consumer", level, "installed", __FILE__, __LINE__);
  if (event.getNDC() != "consumer" || level != sorvane::INFO_LOG_LEVEL) return 1;
  std::cout << "consumer ok " << sorvane::getLogLevelManager().toString(level) << std::endl;
  return 0;
}
