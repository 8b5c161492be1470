// Typed values read from a component's properties. A value that does not
// parse as its key's type is reported through the diagnostic channel,
// naming the key (as the file spells it), the value and what is used
// instead; quiet mode silences it like every other report. Internal.
#ifndef SORVANE_SRC_CONFIG_PROPERTYVALUES_H
#define SORVANE_SRC_CONFIG_PROPERTYVALUES_H

#include <sorvane/helpers/properties.h>
#include <sorvane/loglevel.h>

#include <initializer_list>
#include <string>

namespace sorvane {
namespace detail {

// Reports "<who>- <key>: "<value>" is not <expected>; using <used>" as a warning.
void warnInvalidValue(const std::string& who, const helpers::Properties& properties,
                      const std::string& key, const std::string& value, const std::string& expected,
                      const std::string& used);

// The boolean under key: true for "true" and false for "false", in any letter
// case. A missing key gives ifMissing silently; any other value gives
// ifInvalid, with a warning.
bool readBoolean(const std::string& who, const helpers::Properties& properties,
                 const std::string& key, bool ifMissing, bool ifInvalid);

// Whether text is a whole decimal number (blanks around it, an optional sign)
// from low to high; the number in *value when it is.
bool parseWholeNumber(const std::string& text, long long low, long long high, long long* value);

// The whole number under key, from low to high. A missing key gives
// ifMissing silently; a value that is not such a number gives ifInvalid,
// with a warning that calls the expected value `kind` ("a port", "a size").
long long readWholeNumber(const std::string& who, const helpers::Properties& properties,
                          const std::string& key, const char* kind, long long low, long long high,
                          long long ifMissing, long long ifInvalid);

// The number the C library's atoi reads from text (blanks, an optional sign,
// the digits up to the first other character; 0 without digits), held to
// the range of int rather than undefined when it overflows.
int atoiValue(const std::string& text);

// Whether text is a plain size: blanks, an optional plus sign, digits, blanks, then nothing or one
// of the unit suffixes given (such as "KB", "MB"), in any letter case.
bool isPlainSize(const std::string& text, std::initializer_list<const char*> suffixes);

// The level named under key, converted as the level manager converts names
// (after toUpper when upperCase is set). A missing or empty value gives
// NOT_SET_LOG_LEVEL silently, as does the name NOTSET; a name that is no
// level gives NOT_SET_LOG_LEVEL with a warning ending in "; using " and
// ifInvalid ("no threshold").
LogLevel readLevel(const std::string& who, const helpers::Properties& properties,
                   const std::string& key, bool upperCase, const std::string& ifInvalid);

// Whether name, a level name read from a configuration, means "no level"
// rather than naming a level that does not exist: empty, or NOTSET.
bool meansNoLevel(const std::string& name);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_CONFIG_PROPERTYVALUES_H
