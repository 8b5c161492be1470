/// @file
/// RollingFileAppender: a file appender that keeps its file below a size
/// limit by rolling it over into numbered backups.
#ifndef SORVANE_ROLLINGFILEAPPENDER_H
#define SORVANE_ROLLINGFILEAPPENDER_H

#include <sorvane/config.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/properties.h>

#include <string>

namespace sorvane {

/// A FileAppender whose file is rolled over once a write takes it past
/// maxFileSize bytes: the file becomes NAME.1, the older backups move one
/// number up (NAME.1 to NAME.2, ...), the one beyond maxBackupIndex is
/// deleted, and writing goes on in a new, empty NAME. The size is tested
/// after each write, so a file exceeds the limit by at most one event, and
/// the event that crossed the limit ends the backup. The size counts output
/// still in the stream's buffer; testing it needs no flush. Renames never
/// replace an existing file.
///
/// When the live file cannot be moved to NAME.1 (a folder of that name, the
/// file held open by another process, no permission), it is not emptied:
/// writing goes on at its end, the failure is reported once to the error
/// handler ("Unable to rename file NAME to NAME.1; writing on to NAME"), and
/// the next rollover is tried once the file has grown by another
/// maxFileSize bytes.
///
/// Bounds, applied whenever the values are set: maxFileSize at least 204800
/// (200 KiB) and at most 2147483647 bytes, maxBackupIndex at least 1.
///
/// Properties (besides those of FileAppender, where "Append" defaults to
/// true): "MaxFileSize" (default 10MB; a number with an optional MB or KB
/// suffix), "MaxBackupIndex" (default 1). Registered as
/// "sorvane::RollingFileAppender".
///
/// Thread-safe, as every appender; a shared object, not copyable.
class SORVANE_EXPORT RollingFileAppender : public FileAppender {
 public:
  /// The least MaxFileSize; smaller values are raised to it.
  static constexpr long minimumFileSize = 204800;
  /// The largest MaxFileSize.
  static constexpr long maximumFileSize = 2147483647;

  /// Continues an existing file (append mode).
  explicit RollingFileAppender(const std::string& filename, long maxFileSize = 10 * 1024 * 1024,
                               int maxBackupIndex = 1, bool immediateFlush = true);
  /// Reads the keys of a FileAppender ("Append" true by default), "MaxFileSize" and
  /// "MaxBackupIndex".
  explicit RollingFileAppender(const helpers::Properties& properties);

  /// The size in bytes at which the file rolls over.
  long getMaxFileSize() const { return maxFileSize; }
  /// How many backups (NAME.1 ...) are kept.
  int getMaxBackupIndex() const { return maxBackupIndex; }

 protected:
  ~RollingFileAppender() override;

  /// Writes the event, then rolls over if the file is now larger than the
  /// limit. Called with the appender's lock held.
  void append(const spi::InternalLoggingEvent& event) override;

  /// Shifts the backups, moves the live file to NAME.1 and opens a new, empty
  /// live file; keeps writing to the old one if it cannot be moved. Called
  /// with the appender's lock held.
  void rollover();

  long maxFileSize;    ///< set at construction
  int maxBackupIndex;  ///< set at construction

 private:
  void init(long fileSize, int backupIndex);

  /// The size beyond which the next rollover happens: maxFileSize, or after
  /// a failed rollover the size then plus maxFileSize. Guarded by objectMutex.
  long long rolloverSize;
};

}  // namespace sorvane

#endif  // SORVANE_ROLLINGFILEAPPENDER_H
