/// @file
/// DailyRollingFileAppender: a file appender that starts a new file at
/// calendar boundaries, and the schedules it rolls on.
#ifndef SORVANE_DAILYROLLINGFILEAPPENDER_H
#define SORVANE_DAILYROLLINGFILEAPPENDER_H

#include <sorvane/config.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/timehelper.h>

#include <string>

namespace sorvane {

/// The periods of a DailyRollingFileAppender, all in local time, with the
/// date pattern (strftime) that names each period's file.
enum DailyRollingFileSchedule {
  MONTHLY = 0,      ///< from the 1st at 00:00; "%Y-%m"
  WEEKLY = 1,       ///< from Sunday 00:00; "%Y-%W" (weeks counted from Monday)
  DAILY = 2,        ///< from 00:00; "%Y-%m-%d"
  TWICE_DAILY = 3,  ///< from 00:00 and from 12:00; "%Y-%m-%d-%p"
  HOURLY = 4,       ///< from minute 0; "%Y-%m-%d-%H"
  MINUTELY = 5      ///< from second 0; "%Y-%m-%d-%H-%M"
};

/// A FileAppender that writes to the live file NAME and, when a period of
/// its schedule ends, renames it to NAME.DATE (DATE the period's start in the
/// schedule's pattern, for instance app.log.2024-05-15 for a day) and starts
/// a new, empty NAME. The first event whose timestamp is at or after the
/// period's end triggers the rollover and is the first one written to the
/// new file. After a pause of several periods, the live file takes the name
/// of the period that was current, and the appender moves straight on to
/// the period of the present.
///
/// Period boundaries follow the local calendar: a day ends at local
/// midnight also across a change of daylight-saving time (hours and minutes
/// are counted in elapsed time).
///
/// close, and so destruction of an appender still open, rolls the live file
/// over as well, leaving an empty live file behind. If NAME.DATE exists
/// already (the appender was closed and started again within one period),
/// it becomes NAME.DATE.1, older ones move up to NAME.DATE.2 and so on, and
/// the one numbered maxBackupIndex is deleted. Files of earlier periods are
/// never deleted. Renames never replace an existing file: when the live file
/// cannot be moved to its dated name, it is not emptied; writing goes on at
/// its end and the failure is reported once to the error handler ("Unable to
/// rename file NAME to NAME.DATE; writing on to NAME").
///
/// Properties (besides those of FileAppender, where "Append" defaults to
/// true): "Schedule" (MONTHLY, WEEKLY, DAILY, TWICE_DAILY, HOURLY or
/// MINUTELY in any letter case; otherwise a warning and DAILY),
/// "MaxBackupIndex" (default 10). Registered as
/// "sorvane::DailyRollingFileAppender".
///
/// Thread-safe, as every appender: rollovers happen under the appender's
/// lock, and close takes it around its rollover. A shared object, not
/// copyable.
class SORVANE_EXPORT DailyRollingFileAppender : public FileAppender {
 public:
  /// Continues an existing live file (append mode).
  explicit DailyRollingFileAppender(const std::string& filename,
                                    DailyRollingFileSchedule schedule = DAILY,
                                    bool immediateFlush = true, int maxBackupIndex = 10);
  /// Reads the keys of a FileAppender ("Append" true by default), "Schedule" and
  /// "MaxBackupIndex".
  explicit DailyRollingFileAppender(const helpers::Properties& properties);

  /// Rolls the live file over to the current period's name, then closes.
  /// Takes the appender's lock; a second close does nothing.
  void close() override;

  /// The period of the dated files.
  DailyRollingFileSchedule getSchedule() const { return schedule; }
  /// How many numbered copies (NAME.DATE.1 ...) of one period's file are kept.
  int getMaxBackupIndex() const { return maxBackupIndex; }

 protected:
  ~DailyRollingFileAppender() override;

  /// Rolls over first if the event's timestamp has reached the period's end,
  /// then writes the event. Called with the appender's lock held.
  void append(const spi::InternalLoggingEvent& event) override;

  /// Moves the live file to periodFilename (shifting that name's numbered
  /// backups first), opens a new live file, and moves the period on to the
  /// present if its end has passed. Called with the appender's lock held.
  void rollover();

  /// The end of the period that starts at t: the next local calendar
  /// boundary for MONTHLY, WEEKLY, DAILY and TWICE_DAILY; t plus an hour or
  /// a minute for HOURLY and MINUTELY.
  helpers::Time calculateNextRolloverTime(const helpers::Time& t) const;

  /// filename + "." + t in local time through the schedule's pattern.
  std::string getFilename(const helpers::Time& t) const;

  /// Set at construction.
  DailyRollingFileSchedule schedule;
  /// The name the live file takes when the current period ends. Guarded by
  /// objectMutex.
  std::string periodFilename;
  /// The end of the current period; microseconds 0. Guarded by objectMutex.
  helpers::Time nextRolloverTime;
  /// How many numbered backups of one dated name are kept; not bounded.
  int maxBackupIndex;

 private:
  void init(DailyRollingFileSchedule scheduleToUse);
  /// Makes the period that contains t the current one.
  void startPeriodContaining(const helpers::Time& t);
  helpers::Time periodStart(const helpers::Time& t) const;
};

}  // namespace sorvane

#endif  // SORVANE_DAILYROLLINGFILEAPPENDER_H
