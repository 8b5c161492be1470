#include <sorvane/dailyrollingfileappender.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/testclock.h>

#include "config/propertyvalues.h"
#include "platform/platform.h"
#include "backupwork.h"
#include "rollingfiles.h"

namespace sorvane {

namespace {

const char* datePattern(DailyRollingFileSchedule schedule) {
  switch (schedule) {
    case MONTHLY:
      return "%Y-%m";
    case WEEKLY:
      return "%Y-%W";
    case DAILY:
      return "%Y-%m-%d";
    case TWICE_DAILY:
      return "%Y-%m-%d-%p";
    case HOURLY:
      return "%Y-%m-%d-%H";
    case MINUTELY:
      return "%Y-%m-%d-%H-%M";
  }
  return "";
}

// The length of each period in elapsed seconds: exact for HOURLY and
// MINUTELY, and what the calendar schedules fall back on when the C library
// cannot convert a date.
long fixedPeriodSeconds(DailyRollingFileSchedule schedule) {
  switch (schedule) {
    case MONTHLY:
      return 2678400;  // 31 days
    case WEEKLY:
      return 604800;
    case DAILY:
      return 86400;
    case TWICE_DAILY:
      return 43200;
    case HOURLY:
      return 3600;
    case MINUTELY:
      return 60;
  }
  return 86400;
}

bool readSchedule(const std::string& value, DailyRollingFileSchedule* schedule) {
  static const struct {
    const char* name;
    DailyRollingFileSchedule schedule;
  } names[] = {{"MONTHLY", MONTHLY},         {"WEEKLY", WEEKLY}, {"DAILY", DAILY},
               {"TWICE_DAILY", TWICE_DAILY}, {"HOURLY", HOURLY}, {"MINUTELY", MINUTELY}};
  const std::string upper = helpers::toUpper(value);
  for (const auto& entry : names) {
    if (upper == entry.name) {
      *schedule = entry.schedule;
      return true;
    }
  }
  return false;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long daysFromCivil(long year, long month, long day) {
  year -= month <= 2 ? 1 : 0;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The day of the Sunday that a weekly file of week `week` ("%W": weeks
// counted from the year's first Monday, days before it in week 0) is named
// by: the last day of that week.
long weeklySunday(long year, long week) {
  const long januaryFirst = daysFromCivil(year, 1, 1);
  const long weekday = ((januaryFirst % 7) + 7 + 4) % 7;  // 0 is Sunday; 1970-01-01 was a Thursday
  const long firstMonday = januaryFirst + (8 - weekday) % 7;
  return firstMonday + 7 * week - 1;
}

// A backup of a daily appender, as its name tells it: the start of its
// period in minutes since the epoch (local calendar), its day, and its
// number among the backups of one dated name (0 for the dated file itself).
struct DatedBackup {
  std::string path;
  long long minutes;
  long day;
  long number;
  bool compressed;
};

// Reads text from *pos as the schedule's date pattern; false when it does
// not match. pm is what "%p" gives for an afternoon in this locale.
bool readDate(const char* pattern, const std::string& text, size_t* pos, const std::string& pm,
              long long* minutes, long* day) {
  long year = 1970, month = 1, dayOfMonth = 1, week = -1, hour = 0, minute = 0;
  bool afternoon = false;
  auto digits = [&](size_t count, long* value) {
    if (*pos + count > text.size()) return false;
    long result = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text[*pos + i];
      if (c < '0' || c > '9') return false;
      result = result * 10 + (c - '0');
    }
    *value = result;
    *pos += count;
    return true;
  };
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      if (*pos >= text.size() || text[*pos] != *p) return false;
      ++*pos;
      continue;
    }
    ++p;
    bool ok = true;
    switch (*p) {
      case 'Y': ok = digits(4, &year); break;
      case 'm': ok = digits(2, &month); break;
      case 'd': ok = digits(2, &dayOfMonth); break;
      case 'W': ok = digits(2, &week); break;
      case 'H': ok = digits(2, &hour); break;
      case 'M': ok = digits(2, &minute); break;
      case 'p': {
        const size_t start = *pos;
        while (*pos < text.size() && text[*pos] != '.' && text[*pos] != '-') ++*pos;
        ok = *pos > start;
        afternoon = text.compare(start, *pos - start, pm) == 0;
        break;
      }
      default: return false;
    }
    if (!ok) return false;
  }
  *day = week >= 0 ? weeklySunday(year, week) : daysFromCivil(year, month, dayOfMonth);
  *minutes = static_cast<long long>(*day) * 1440 + (hour + (afternoon ? 12 : 0)) * 60 + minute;
  return true;
}

// What the background work of one daily appender needs, copied from it, so
// that the work never reads the appender while it logs on.
struct BackupPlan {
  std::string liveFile;
  DailyRollingFileSchedule schedule;
  bool compress;
  int maxAgeDays;           // 0: no limit
  long long maxTotalSize;   // bytes of backups on disk; 0: no limit

  // Every backup of this appender in its folder: LIVE.DATE, LIVE.DATE.N,
  // either with ".gz". Nothing else matches (a temporary ".gz.tmp" neither).
  std::vector<DatedBackup> listBackups() const {
    std::vector<DatedBackup> backups;
    const std::string folder = detail::folderOf(liveFile);
    const std::string prefix = liveFile.substr(folder.size()) + ".";
    std::vector<std::string> names;
    if (!platform::listFolder(folder.empty() ? std::string(".") : folder, &names)) return backups;
    char pm[32] = "PM";
    struct tm afternoon = {};
    afternoon.tm_hour = 13;
    platform::formatTime(pm, sizeof pm, "%p", &afternoon);
    for (const std::string& name : names) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      DatedBackup backup;
      size_t pos = prefix.size();
      if (!readDate(datePattern(schedule), name, &pos, pm, &backup.minutes, &backup.day)) continue;
      backup.number = 0;
      if (pos < name.size() && name[pos] == '.' && pos + 1 < name.size() && name[pos + 1] >= '0' &&
          name[pos + 1] <= '9') {
        ++pos;
        while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9') {
          backup.number = std::min(backup.number * 10 + (name[pos] - '0'), 1000000L);
          ++pos;
        }
      }
      backup.compressed = name.compare(pos, std::string::npos, ".gz") == 0;
      if (!backup.compressed && pos != name.size()) continue;
      backup.path = folder + name;
      backups.push_back(backup);
    }
    return backups;
  }

  void compressLeftovers() const {
    for (const DatedBackup& backup : listBackups()) {
      if (!backup.compressed) detail::compressLeftBackup(backup.path);
    }
  }

  // Removes backups older than maxAgeDays by the date in their name, then,
  // oldest first, as many as it takes to bring the rest within
  // maxTotalSize.
  void prune() const {
    if (maxAgeDays <= 0 && maxTotalSize <= 0) return;
    std::vector<DatedBackup> backups = listBackups();
    std::sort(backups.begin(), backups.end(), [](const DatedBackup& a, const DatedBackup& b) {
      if (a.minutes != b.minutes) return a.minutes < b.minutes;
      return a.number > b.number;  // NAME.DATE.2 is older than NAME.DATE.1
    });
    struct tm now;
    helpers::Time::gettimeofday().localtime(&now);
    const long today = daysFromCivil(now.tm_year + 1900L, now.tm_mon + 1L, now.tm_mday);
    helpers::SharedObjectPtr<helpers::LogLog> loglog = helpers::LogLog::getLogLog();
    auto removeBackup = [&](const DatedBackup& backup) {
      if (std::remove(backup.path.c_str()) == 0) loglog->debug("Removed old backup " + backup.path);
    };
    long long total = 0;
    std::vector<std::pair<DatedBackup, long long>> kept;
    for (const DatedBackup& backup : backups) {
      if (maxAgeDays > 0 && today - backup.day > maxAgeDays) {
        removeBackup(backup);
        continue;
      }
      long long size = 0;
      platform::fileSize(backup.path, &size);
      total += size;
      kept.emplace_back(backup, size);
    }
    for (const auto& entry : kept) {
      if (maxTotalSize <= 0 || total <= maxTotalSize) break;
      removeBackup(entry.first);
      total -= entry.second;
    }
  }
};

// "MaxTotalSize": a number with an optional KB, MB or GB suffix (in any
// letter case), as "MaxFileSize" reads it. 0 (no limit) for a value that is
// not a positive size, with a warning; a warning too for other text after
// the number.
long long parseTotalSize(const helpers::Properties& properties, helpers::LogLog& loglog) {
  const std::string value = properties.getProperty("MaxTotalSize");
  const std::string upper = helpers::toUpper(value);
  const long long number = detail::leadingInteger(upper);
  long long multiplier = 1;
  if (upper.size() >= 2) {
    const std::string::size_type end = upper.size() - 2;
    if (upper.find("GB") == end) {
      multiplier = 1LL << 30;
    } else if (upper.find("MB") == end) {
      multiplier = 1LL << 20;
    } else if (upper.find("KB") == end) {
      multiplier = 1024;
    }
  }
  if (number <= 0) {
    loglog.warn("DailyRollingFileAppender::ctor()- MaxTotalSize not valid: " + value +
                "; no limit");
    return 0;
  }
  const long long size = number > LLONG_MAX / multiplier ? LLONG_MAX : number * multiplier;
  if (!detail::isPlainSize(value, {"KB", "MB", "GB"})) {
    detail::warnInvalidValue("DailyRollingFileAppender::ctor()", properties, "MaxTotalSize", value,
                             "a size in bytes (with KB, MB or GB)", std::to_string(size));
  }
  return size;
}

}  // namespace

DailyRollingFileAppender::DailyRollingFileAppender(const std::string& fileName,
                                                   DailyRollingFileSchedule scheduleToUse,
                                                   bool flush, int backupIndex)
    : FileAppender(fileName, std::ios::app, flush),
      schedule(DAILY),
      nextRolloverTime(0, 0),
      maxBackupIndex(backupIndex),
      compressBackups(false),
      maxAgeDays(0),
      maxTotalSize(0) {
  init(scheduleToUse);
}

DailyRollingFileAppender::DailyRollingFileAppender(const helpers::Properties& properties)
    : FileAppender(properties, std::ios::app),
      schedule(DAILY),
      nextRolloverTime(0, 0),
      maxBackupIndex(10),
      compressBackups(detail::readCompress(properties, "DailyRollingFileAppender", getLogLog())),
      maxAgeDays(0),
      maxTotalSize(0) {
  const std::string value = properties.getProperty("Schedule");
  DailyRollingFileSchedule chosen = DAILY;
  if (!readSchedule(value, &chosen)) {
    getLogLog().warn("DailyRollingFileAppender::ctor()- \"Schedule\" not valid: " + value);
  }
  if (properties.exists("MaxBackupIndex")) {
    maxBackupIndex = static_cast<int>(detail::readWholeNumber(
        "DailyRollingFileAppender::ctor()", properties, "MaxBackupIndex", "a number", INT_MIN,
        INT_MAX, maxBackupIndex, detail::leadingInt(properties.getProperty("MaxBackupIndex"))));
  }
  if (properties.exists("MaxAgeDays")) {
    const std::string days = properties.getProperty("MaxAgeDays");
    maxAgeDays = detail::leadingInt(days);
    if (maxAgeDays <= 0) {
      getLogLog().warn("DailyRollingFileAppender::ctor()- MaxAgeDays not valid: " + days +
                       "; no limit");
      maxAgeDays = 0;
    } else {
      long long whole = 0;
      if (!detail::parseWholeNumber(days, 1, INT_MAX, &whole)) {
        detail::warnInvalidValue("DailyRollingFileAppender::ctor()", properties, "MaxAgeDays",
                                 days, "a number of days", std::to_string(maxAgeDays));
      }
    }
  }
  if (properties.exists("MaxTotalSize")) {
    maxTotalSize = parseTotalSize(properties, getLogLog());
  }
  init(chosen);
  // Backups that an earlier run (or a crash) left plain are compressed, and
  // those beyond the limits removed, from the start.
  if (hasBackupWork() && !filename.empty()) {
    const BackupPlan plan{filename, schedule, compressBackups, maxAgeDays, maxTotalSize};
    detail::BackupWork::submit(filename, [plan] {
      if (plan.compress) plan.compressLeftovers();
      plan.prune();
    });
  }
}

bool DailyRollingFileAppender::hasBackupWork() const {
  return compressBackups || maxAgeDays > 0 || maxTotalSize > 0;
}

DailyRollingFileAppender::~DailyRollingFileAppender() { destructorImpl(); }

void DailyRollingFileAppender::init(DailyRollingFileSchedule scheduleToUse) {
  schedule = scheduleToUse;
  startPeriodContaining(helpers::Time::gettimeofday());
}

helpers::Time DailyRollingFileAppender::periodStart(const helpers::Time& t) const {
  struct tm fields;
  t.localtime(&fields);
  fields.tm_sec = 0;
  switch (schedule) {
    case MONTHLY:
      fields.tm_mday = 1;
      fields.tm_hour = 0;
      fields.tm_min = 0;
      break;
    case WEEKLY:
      fields.tm_mday -= fields.tm_wday % 7;  // back to Sunday; mktime mends a day <= 0
      fields.tm_hour = 0;
      fields.tm_min = 0;
      break;
    case DAILY:
      fields.tm_hour = 0;
      fields.tm_min = 0;
      break;
    case TWICE_DAILY:
      fields.tm_hour = fields.tm_hour < 12 ? 0 : 12;
      fields.tm_min = 0;
      break;
    case HOURLY:
      fields.tm_min = 0;
      break;
    case MINUTELY:
      break;
  }
  // Midnight or noon of another day may have another daylight-saving state
  // than t (the period began before the clocks changed): let the C library
  // find it. Within the hour of t, t's own state is right, and it tells the
  // two hours apart that a clock set back shows twice.
  if (schedule != HOURLY && schedule != MINUTELY) fields.tm_isdst = -1;
  helpers::Time start(t.sec(), 0);
  start.setTime(&fields);
  return start;
}

helpers::Time DailyRollingFileAppender::calculateNextRolloverTime(const helpers::Time& t) const {
  struct tm fields;
  switch (schedule) {
    case MONTHLY:
    case WEEKLY:
    case DAILY:
    case TWICE_DAILY: {
      // Calendar arithmetic in local time, so that the boundary stays on
      // local midnight (or noon) when daylight-saving time begins or ends
      // within the period; mktime carries a day or month past its end over.
      t.localtime(&fields);
      if (schedule == MONTHLY) {
        fields.tm_mon += 1;
      } else if (schedule == WEEKLY) {
        fields.tm_mday += 7;
      } else if (schedule == DAILY) {
        fields.tm_mday += 1;
      } else {
        fields.tm_hour += 12;
      }
      fields.tm_isdst = -1;
      helpers::Time next(t.sec(), 0);
      if (next.setTime(&fields) == -1 || next <= t) {
        getLogLog().error(
            "DailyRollingFileAppender::calculateNextRolloverTime()- setTime() returned error");
        return t + helpers::Time(fixedPeriodSeconds(schedule));
      }
      return next;
    }
    case HOURLY:
    case MINUTELY:
      return t + helpers::Time(fixedPeriodSeconds(schedule));
  }
  getLogLog().error(
      "DailyRollingFileAppender::calculateNextRolloverTime()- invalid schedule value");
  return t + helpers::Time(86400);
}

std::string DailyRollingFileAppender::getFilename(const helpers::Time& t) const {
  return filename + "." + t.getFormattedTime(datePattern(schedule), false);
}

void DailyRollingFileAppender::startPeriodContaining(const helpers::Time& t) {
  const helpers::Time start = periodStart(t);
  periodFilename = getFilename(start);
  nextRolloverTime = calculateNextRolloverTime(start);
}

void DailyRollingFileAppender::append(const spi::InternalLoggingEvent& event) {
  if (!ensureFileWritable()) return;
  const helpers::Time& timestamp = event.getTimestamp();
  if (timestamp >= nextRolloverTime) {
    rollover();
    // An event stamped later than the clock (rebuilt from another machine's
    // clock, say) moves the period on to its own, so that the next such
    // event does not roll the files over again.
    if (timestamp >= nextRolloverTime) startPeriodContaining(timestamp);
  }
  writeEvent(event);
}

void DailyRollingFileAppender::rollover() {
  // No compression may work on a backup while the backups are renamed.
  if (hasBackupWork()) detail::BackupWork::waitIdle(filename);
  closeFile();
  detail::shiftBackupFiles(periodFilename, maxBackupIndex);

  const std::string firstBackup = periodFilename + ".1";
  if (platform::renameNoReplace(periodFilename, firstBackup)) {
    getLogLog().debug("Renamed file " + periodFilename + " to " + firstBackup);
  }
  if (platform::renameNoReplace(periodFilename + ".gz", firstBackup + ".gz")) {
    getLogLog().debug("Renamed file " + periodFilename + ".gz to " + firstBackup + ".gz");
  }
  getLogLog().debug("Renaming file " + filename + " to " + periodFilename);
  const bool moved = platform::renameNoReplace(filename, periodFilename);
  // A live file that could not be moved keeps its content: it is reopened
  // for appending rather than emptied. After a move the name is free, and
  // opening it for appending creates the new, empty live file.
  if (!moved && platform::pathExists(filename)) {
    errorHandler->error("Unable to rename file " + filename + " to " + periodFilename +
                        "; writing on to " + filename);
  }
  openFile(std::ios::app);

  if (hasBackupWork()) {
    const BackupPlan plan{filename, schedule, compressBackups, maxAgeDays, maxTotalSize};
    const std::string backup = moved ? periodFilename : std::string();
    detail::BackupWork::submit(filename, [plan, backup] {
      if (plan.compress && !backup.empty()) detail::gzipFile(backup);
      plan.prune();
    });
  }

  const helpers::Time now = helpers::Time::gettimeofday();
  if (now >= nextRolloverTime) startPeriodContaining(now);
}

void DailyRollingFileAppender::close() {
  thread::Guard guard(objectMutex);
  if (isClosed()) return;
  // Nothing to roll over when the live file could not be opened.
  if (fileStream.is_open()) rollover();
  FileAppender::close();
}

}  // namespace sorvane
