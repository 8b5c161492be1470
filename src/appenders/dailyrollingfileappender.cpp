#include <sorvane/dailyrollingfileappender.h>

#include <ctime>
#include <string>

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/testclock.h>

#include "platform/platform.h"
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

}  // namespace

DailyRollingFileAppender::DailyRollingFileAppender(const std::string& fileName,
                                                   DailyRollingFileSchedule scheduleToUse,
                                                   bool flush, int backupIndex)
    : FileAppender(fileName, std::ios::app, flush),
      schedule(DAILY),
      nextRolloverTime(0, 0),
      maxBackupIndex(backupIndex) {
  init(scheduleToUse);
}

DailyRollingFileAppender::DailyRollingFileAppender(const helpers::Properties& properties)
    : FileAppender(properties, std::ios::app),
      schedule(DAILY),
      nextRolloverTime(0, 0),
      maxBackupIndex(10) {
  const std::string value = properties.getProperty("Schedule");
  DailyRollingFileSchedule chosen = DAILY;
  if (!readSchedule(value, &chosen)) {
    getLogLog().warn("DailyRollingFileAppender::ctor()- \"Schedule\" not valid: " + value);
  }
  if (properties.exists("MaxBackupIndex")) {
    maxBackupIndex = detail::leadingInt(properties.getProperty("MaxBackupIndex"));
  }
  init(chosen);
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
  closeFile();
  detail::shiftBackupFiles(periodFilename, maxBackupIndex);

  const std::string firstBackup = periodFilename + ".1";
  if (platform::renameNoReplace(periodFilename, firstBackup)) {
    getLogLog().debug("Renamed file " + periodFilename + " to " + firstBackup);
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
