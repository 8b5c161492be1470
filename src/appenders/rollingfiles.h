// Routines shared by the size- and calendar-rolling file appenders: the
// shift of numbered backups and the reading of numbers from properties.
// Internal to the library; never installed.
#ifndef SORVANE_SRC_ROLLINGFILES_H
#define SORVANE_SRC_ROLLINGFILES_H

#include <string>

namespace sorvane {
namespace detail {

// Makes room for a new name.1: deletes name.count (a missing file is no
// error), then renames name.i to name.(i+1) for i from count - 1 down to 1.
// A rename never replaces an existing file; a rename that fails (a missing
// backup, say) is skipped silently, a successful one is reported at debug
// level as "Renamed file SOURCE to TARGET". count is written as an unsigned
// number; a count below 2 renames nothing.
void shiftBackupFiles(const std::string& name, int count);

// The leading decimal integer of text, read as the C library's atoi reads it
// (leading white space skipped, an optional sign, the digits up to the first
// other character; 0 without digits), except that a value beyond the range
// of long long is held at its end instead of being undefined.
long long leadingInteger(const std::string& text);

// leadingInteger held to the range of int.
int leadingInt(const std::string& text);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_ROLLINGFILES_H
