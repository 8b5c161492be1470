#include <sorvane/rollingfileappender.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/stringhelper.h>

#include "config/propertyvalues.h"
#include "platform/platform.h"
#include "backupwork.h"
#include "rollingfiles.h"

namespace sorvane {

namespace detail {

void shiftBackupFiles(const std::string& name, int count) {
  helpers::SharedObjectPtr<helpers::LogLog> loglog = helpers::LogLog::getLogLog();
  const std::string oldest = name + "." + std::to_string(static_cast<unsigned int>(count));
  std::remove(oldest.c_str());
  std::remove((oldest + ".gz").c_str());
  // Counted from count down, so that no value of count (INT_MIN for a
  // daily appender's MaxBackupIndex, say) overflows.
  for (int i = count; i > 1; --i) {
    // A backup is plain or compressed; each number has one of the two.
    for (const char* suffix : {"", ".gz"}) {
      const std::string source = name + "." + std::to_string(i - 1) + suffix;
      const std::string target = name + "." + std::to_string(i) + suffix;
      if (platform::renameNoReplace(source, target)) {
        loglog->debug("Renamed file " + source + " to " + target);
      }
    }
  }
}

bool readCompress(const helpers::Properties& properties, const std::string& appenderName,
                  helpers::LogLog& loglog) {
  if (!properties.exists("Compress")) return false;
  const std::string value = properties.getProperty("Compress");
  const std::string lower = helpers::toLower(value);
  if (lower == "gzip") return true;
  if (lower != "none") {
    loglog.warn(appenderName + "::ctor()- Compress not valid: " + value + "; using none");
  }
  return false;
}

void compressLeftBackup(const std::string& plain) {
  if (!platform::pathExists(plain)) return;
  // Both names: the crash came after the compressed file was complete and
  // renamed, before the plain one was removed.
  if (platform::pathExists(plain + ".gz")) {
    std::remove(plain.c_str());
    return;
  }
  gzipFile(plain);
}

std::vector<std::string> plainNumberedBackups(const std::string& name, int count) {
  const std::string folder = folderOf(name);
  const std::string prefix = name.substr(folder.size()) + ".";
  std::vector<std::string> found;
  if (count < 1 || prefix.size() == 1) return found;
  std::vector<std::string> entries;
  if (!platform::listFolder(folder.empty() ? std::string(".") : folder, &entries)) return found;
  std::vector<std::pair<long long, std::string>> numbered;
  for (const std::string& entry : entries) {
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    // The number: digits only, no leading zero, at most count (read with a
    // cap, so that a name of many digits cannot overflow).
    long long number = 0;
    bool valid = entry[prefix.size()] != '0';
    for (std::string::size_type i = prefix.size(); valid && i < entry.size(); ++i) {
      const char c = entry[i];
      valid = c >= '0' && c <= '9';
      if (valid) number = std::min(number * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (valid && number >= 1 && number <= count) numbered.emplace_back(number, folder + entry);
  }
  std::sort(numbered.begin(), numbered.end());
  for (auto& backup : numbered) found.push_back(std::move(backup.second));
  return found;
}

long long leadingInteger(const std::string& text) {
  std::string::size_type i = 0;
  // The C library's white space in the default locale.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int leadingInt(const std::string& text) {
  const long long value = leadingInteger(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace detail

namespace {

const long defaultMaxFileSize = 10 * 1024 * 1024;

// "MaxFileSize": the leading number, times 2^20 when the value ends in MB,
// times 1024 when it ends in KB (in any letter case; a suffix counts only
// where its first occurrence is the value's last two characters). A value
// that cannot be a size is reported and left to the bounds; so is one with
// other text after the number or below the smallest size.
long parseFileSize(const helpers::Properties& properties, helpers::LogLog& loglog) {
  const std::string value = properties.getProperty("MaxFileSize");
  const std::string upper = helpers::toUpper(value);
  const long long number = detail::leadingInteger(upper);
  long long multiplier = 1;
  if (upper.size() >= 2) {
    if (upper.find("MB") == upper.size() - 2) {
      multiplier = 1LL << 20;
    } else if (upper.find("KB") == upper.size() - 2) {
      multiplier = 1024;
    }
  }
  if (number <= 0) {
    loglog.warn("RollingFileAppender::ctor()- MaxFileSize not valid: " + value + "; using " +
                std::to_string(RollingFileAppender::minimumFileSize));
    return RollingFileAppender::minimumFileSize;
  }
  if (number > RollingFileAppender::maximumFileSize / multiplier) {
    loglog.warn("RollingFileAppender::ctor()- MaxFileSize too large: " + value + "; using " +
                std::to_string(RollingFileAppender::maximumFileSize));
    return RollingFileAppender::maximumFileSize;
  }
  const long size = static_cast<long>(number * multiplier);
  if (!detail::isPlainSize(value, {"KB", "MB"}) || size < RollingFileAppender::minimumFileSize) {
    detail::warnInvalidValue(
        "RollingFileAppender::ctor()", properties, "MaxFileSize", value,
        "a size from " + std::to_string(RollingFileAppender::minimumFileSize) + " to " +
            std::to_string(RollingFileAppender::maximumFileSize) + " bytes (with KB or MB)",
        std::to_string(std::max(size, RollingFileAppender::minimumFileSize)));
  }
  return size;
}

}  // namespace

RollingFileAppender::RollingFileAppender(const std::string& fileName, long fileSize,
                                         int backupIndex, bool flush)
    : FileAppender(fileName, std::ios::app, flush), compressBackups(false) {
  init(fileSize, backupIndex);
}

RollingFileAppender::RollingFileAppender(const helpers::Properties& properties)
    : FileAppender(properties, std::ios::app),
      compressBackups(detail::readCompress(properties, "RollingFileAppender", getLogLog())) {
  long fileSize = defaultMaxFileSize;
  int backupIndex = 1;
  if (properties.exists("MaxFileSize")) {
    fileSize = parseFileSize(properties, getLogLog());
  }
  if (properties.exists("MaxBackupIndex")) {
    const int leading = detail::leadingInt(properties.getProperty("MaxBackupIndex"));
    backupIndex = static_cast<int>(
        detail::readWholeNumber("RollingFileAppender::ctor()", properties, "MaxBackupIndex",
                                "a number", 1, INT_MAX, 1, std::max(1, leading)));
  }
  init(fileSize, backupIndex);
  if (compressBackups) compressLeftBackups();
}

RollingFileAppender::~RollingFileAppender() { destructorImpl(); }

void RollingFileAppender::compressLeftBackups() {
  const std::string live = filename;
  const int count = maxBackupIndex;
  // The folder is read rather than every number up to count tried: a large
  // MaxBackupIndex costs nothing here (and close, which waits for this work,
  // does not wait for a count to INT_MAX).
  detail::BackupWork::submit(live, [live, count] {
    for (const std::string& backup : detail::plainNumberedBackups(live, count)) {
      detail::compressLeftBackup(backup);
    }
  });
}

void RollingFileAppender::init(long fileSize, int backupIndex) {
  if (fileSize < minimumFileSize) fileSize = minimumFileSize;
  if (fileSize > maximumFileSize) fileSize = maximumFileSize;
  maxFileSize = fileSize;
  maxBackupIndex = backupIndex < 1 ? 1 : backupIndex;
  rolloverSize = maxFileSize;
}

void RollingFileAppender::append(const spi::InternalLoggingEvent& event) {
  if (!writeEvent(event)) return;
  if (fileStream.is_open() && getFileSize() > rolloverSize) rollover();
}

void RollingFileAppender::rollover() {
  // No compression may work on a backup while the backups are renamed.
  if (compressBackups) detail::BackupWork::waitIdle(filename);
  detail::shiftBackupFiles(filename, maxBackupIndex);
  closeFile();

  const std::string target = filename + ".1";
  getLogLog().debug("Renaming file " + filename + " to " + target);
  const bool moved = platform::renameNoReplace(filename, target);
  // A live file that could not be moved keeps its content: it is reopened
  // for appending rather than emptied. After a move the name is free, and
  // opening it for appending creates the new, empty live file.
  const bool kept = !moved && platform::pathExists(filename);
  if (kept) {
    errorHandler->error("Unable to rename file " + filename + " to " + target + "; writing on to " +
                        filename);
  }
  openFile(std::ios::app);
  if (moved && compressBackups) {
    detail::BackupWork::submit(filename, [target] { detail::gzipFile(target); });
  }
  // Trying again at every event would shift (and so delete) a backup each
  // time; the next try comes after another maxFileSize bytes, at the pace
  // of ordinary rollovers.
  rolloverSize = kept ? getFileSize() + maxFileSize : maxFileSize;
}

}  // namespace sorvane
