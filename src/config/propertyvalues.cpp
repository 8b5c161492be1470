/*
 * Turns the text of configuration values into booleans, whole numbers, sizes and log levels. The
 * read functions first ask whether the key exists, then parse its value, and send a value that
 * does not parse through warnInvalidValue before falling back. The parsers below them work on text
 * alone and report nothing, so their callers decide what a failure means.
 */
#include "config/propertyvalues.h"

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/stringhelper.h>

#include <climits>

#include "config/keyreads.h"

namespace sorvane {
namespace detail {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void warnInvalidValue(const std::string& who, const helpers::Properties& properties,
                      const std::string& key, const std::string& value, const std::string& expected,
                      const std::string& used) {
  helpers::LogLog::getLogLog()->warn(who + "- " + PropertiesAccess::keyInFile(properties, key) +
                                     ": \"" + value + "\" is not " + expected + "; using " + used);
}

bool readBoolean(const std::string& who, const helpers::Properties& properties,
                 const std::string& key, bool ifMissing, bool ifInvalid) {
  // Asking exists first keeps a missing key apart from one with an empty value: "key=" goes on to
  // the warning and gives ifInvalid.
  if (!properties.exists(key)) return ifMissing;
  const std::string value = properties.getProperty(key);
  const std::string lower = helpers::toLower(value);
  if (lower == "true") return true;
  if (lower == "false") return false;
  warnInvalidValue(who, properties, key, value, "a boolean (true or false)",
                   ifInvalid ? "true" : "false");
  return ifInvalid;
}

bool parseWholeNumber(const std::string& text, long long low, long long high, long long* value) {
  std::string::size_type i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string::size_type digits = i;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tests before multiplying, since signed overflow is undefined. With 922337203685477580 read
    // so far, a next digit 7 gives exactly LLONG_MAX and passes, while 8 is refused.
    if (magnitude > (LLONG_MAX - (text[i] - '0')) / 10) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  // Catches empty text, a lone sign, and a sign followed by a blank or a second sign, such as "-
  // 5" or "+-5".
  if (i == digits) return false;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i != text.size()) return false;
  // The magnitude never exceeds LLONG_MAX, so negating it cannot overflow; LLONG_MIN itself is
  // therefore refused. *value is written only on success.
  const long long number = negative ? -magnitude : magnitude;
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

long long readWholeNumber(const std::string& who, const helpers::Properties& properties,
                          const std::string& key, const char* kind, long long low, long long high,
                          long long ifMissing, long long ifInvalid) {
  if (!properties.exists(key)) return ifMissing;
  const std::string value = properties.getProperty(key);
  long long number = 0;
  if (parseWholeNumber(value, low, high, &number)) return number;
  warnInvalidValue(
      who, properties, key, value,
      std::string(kind) + " from " + std::to_string(low) + " to " + std::to_string(high),
      std::to_string(ifInvalid));
  return ifInvalid;
}

int atoiValue(const std::string& text) {
  std::string::size_type i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Stops once the result is sure to be clamped, which keeps the multiplication far from
    // overflow. The extra one lets "-2147483648" through exactly; "-99999999999" stops after ten
    // digits and becomes INT_MIN.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) break;
  }
  const long long number = negative ? -magnitude : magnitude;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

bool isPlainSize(const std::string& text, std::initializer_list<const char*> suffixes) {
  std::string::size_type i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // A minus sign is not skipped, so "-5" fails for want of digits. The size of the number is not
  // checked here.
  if (i < text.size() && text[i] == '+') ++i;
  const std::string::size_type digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  while (i < text.size() && isBlank(text[i])) ++i;
  // Only the text is upper-cased, so the suffixes must be given in capitals. With "KB" allowed,
  // "10 kb" passes, but "10 kb " fails because the trailing blank stays in rest.
  const std::string rest = helpers::toUpper(text.substr(i));
  if (rest.empty()) return true;
  for (const char* suffix : suffixes) {
    if (rest == suffix) return true;
  }
  return false;
}

bool meansNoLevel(const std::string& name) {
  return name.empty() || helpers::toUpper(name) == "NOTSET";
}

LogLevel readLevel(const std::string& who, const helpers::Properties& properties,
                   const std::string& key, bool upperCase, const std::string& ifInvalid) {
  if (!properties.exists(key)) return NOT_SET_LOG_LEVEL;
  const std::string value = properties.getProperty(key);
  const LogLevel level =
      getLogLevelManager().fromString(upperCase ? helpers::toUpper(value) : value);
  // NOT_SET_LOG_LEVEL comes back both for a deliberate "no level" and for an unknown name;
  // meansNoLevel tells them apart, so that only the second is reported.
  if (level == NOT_SET_LOG_LEVEL && !meansNoLevel(value)) {
    warnInvalidValue(who, properties, key, value, "a level", ifInvalid);
  }
  return level;
}

}  // namespace detail
}  // namespace sorvane
