// Routines shared by the size- and calendar-rolling file appenders: the
// shift of numbered backups and the reading of numbers from properties.
// Internal to the library; never installed.
#ifndef SORVANE_SRC_ROLLINGFILES_H
#define SORVANE_SRC_ROLLINGFILES_H

#include <string>
#include <vector>

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>

namespace sorvane {
namespace detail {

// Makes room for a new name.1: deletes name.count and name.count.gz (a
// missing file is no error), then renames name.i to name.(i+1), and
// name.i.gz to name.(i+1).gz, for i from count - 1 down to 1.
// A rename never replaces an existing file; a rename that fails (a missing
// backup, say) is skipped silently, a successful one is reported at debug
// level as "Renamed file SOURCE to TARGET". count is written as an unsigned
// number; a count below 2 renames nothing.
void shiftBackupFiles(const std::string& name, int count);

// The "Compress" key of a rolling appender: true for "gzip", false for
// "none" or a missing key (in any letter case); any other value is reported
// as a warning ("NAME::ctor()- Compress not valid: VALUE; using none").
bool readCompress(const helpers::Properties& properties, const std::string& appenderName,
                  helpers::LogLog& loglog);

// At start, for a backup that a crash or an earlier run without compression
// left plain: compresses it (gzipFile), or removes it when its compressed
// twin is there already. Nothing happens when plain does not exist.
void compressLeftBackup(const std::string& plain);

// The plain backups NAME.N of the live file name, for N from 1 to count
// (written without leading zeros), as the folder holds them: found by
// reading the folder once, so that the cost does not grow with count.
// Paths as name is given, in ascending order of N.
std::vector<std::string> plainNumberedBackups(const std::string& name, int count);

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
