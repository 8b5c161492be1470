// Logger configuration strings ("LEVEL, A1, A2") and environment references
// ("${NAME}") from arbitrary bytes, configured into a fresh hierarchy and
// checked against what the configuration says they mean.
//
// The input is cut at its first three line feeds: an environment value, a
// logger name, a configuration string, and the rest, a text full of "${".
#include <sorvane/appender.h>
#include <sorvane/configurator.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/hierarchy.h>
#include <sorvane/loglevel.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kVariable = "SORVANE_FUZZ_VALUE";

// What environment substitution must give: each "${NAME}" replaced by the
// variable (nothing when unset), replaced text not scanned again, and the
// text left as it stands when a "${" has no "}".
std::string substituted(const std::string& text) {
  std::string result;
  std::string::size_type position = 0;
  for (;;) {
    const std::string::size_type open = text.find("${", position);
    if (open == std::string::npos) break;
    const std::string::size_type close = text.find('}', open);
    if (close == std::string::npos) return text;
    result.append(text, position, open - position);
    const char* value = std::getenv(text.substr(open + 2, close - open - 2).c_str());
    if (value != nullptr) result += value;
    position = close + 1;
  }
  return result + text.substr(position);
}

std::string takeLine(std::string* rest) {
  const std::string::size_type end = rest->find('\n');
  std::string line = rest->substr(0, end);
  rest->erase(0, end == std::string::npos ? rest->size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  std::string rest(reinterpret_cast<const char*>(data), size);
  std::string value = takeLine(&rest);
  value = value.substr(0, value.find('\0'));  // what the environment can hold
  const std::string loggerName = takeLine(&rest);
  const std::string config = takeLine(&rest);
  setenv(kVariable, value.c_str(), 1);

  sorvane::helpers::Properties p;
  for (const char* a : {"A1", "A2", "A3"}) {
    p.setProperty(std::string("sorvane.appender.") + a, "sorvane::NullAppender");
  }
  p.setProperty("sorvane.rootLogger", config);
  p.setProperty("sorvane.logger." + loggerName, config);
  p.setProperty("sorvane.additivity." + loggerName, rest);
  p.setProperty("sorvane.text", rest);
  const std::string reference = std::string("${") + kVariable + "}";
  p.setProperty("sorvane.env." + reference, reference + "|" + rest);

  sorvane::Hierarchy h;
  sorvane::PropertyConfigurator configurator(p, h);
  configurator.configure();
  const sorvane::helpers::Properties& working = configurator.getProperties();

  // Substitution agrees with its definition, in values and in keys.
  if (working.getProperty("text") != substituted(rest)) __builtin_trap();
  if (working.getProperty("env." + value) != substituted(reference + "|" + rest)) {
    __builtin_trap();
  }

  // The configuration string means what it says: the level of its first
  // token (unless INHERITED) and the known appenders it names, each once.
  // Checked where nothing else can have touched the logger.
  const bool plain = loggerName.find("${") == std::string::npos &&
                     config.find("${") == std::string::npos && !loggerName.empty() &&
                     loggerName.compare(0, 4, "env.") != 0 && loggerName != "text";
  if (plain) {
    std::string compact;
    for (char c : config) {
      if (c != ' ') compact += c;
    }
    std::vector<std::string> tokens;
    sorvane::helpers::splitTokens(compact, ',', tokens, true);
    sorvane::Logger logger = h.getInstance(loggerName);
    sorvane::LogLevel expected = sorvane::NOT_SET_LOG_LEVEL;
    if (!tokens.empty() && tokens[0] != "INHERITED") {
      expected = sorvane::getLogLevelManager().fromString(tokens[0]);
    }
    if (logger.getLogLevel() != expected) __builtin_trap();
    std::set<std::string> named;
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i] == "A1" || tokens[i] == "A2" || tokens[i] == "A3") named.insert(tokens[i]);
    }
    std::vector<std::string> attached;
    for (const auto& a : logger.getAllAppenders()) attached.push_back(a->getName());
    std::sort(attached.begin(), attached.end());
    if (attached != std::vector<std::string>(named.begin(), named.end())) __builtin_trap();
  }

  for (const sorvane::Logger& logger : h.getCurrentLoggers()) {
    logger.log(sorvane::FATAL_LOG_LEVEL, rest, __FILE__, __LINE__);
  }
  h.getRoot().log(sorvane::FATAL_LOG_LEVEL, config, __FILE__, __LINE__);
  return 0;
}
