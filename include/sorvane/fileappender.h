/// @file
/// FileAppender: writes events to a named file.
#ifndef SORVANE_FILEAPPENDER_H
#define SORVANE_FILEAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>

#include <fstream>
#include <ios>
#include <memory>
#include <string>

namespace sorvane {

/// Writes each event, formatted by its layout, to one file, opened when the
/// appender is built and kept open until close. The file is a text stream:
/// on Windows every line feed the layout writes becomes CR LF. Output goes
/// through a 64 KiB buffer; with immediateFlush set, each event is flushed to
/// the file as it is written.
///
/// Failures go to the error handler (by default only the first is printed):
/// "Unable to open file: NAME" when the file cannot be opened, after which
/// every event is dropped with "file is not open: NAME"; and "Unable to
/// write to file: NAME" when a write fails (a full disk, say), reported once
/// until a flush succeeds again. After a failed write the file is reopened
/// for appending, so that logging resumes once the file can take data again;
/// what the failed write held is lost.
///
/// Properties (besides those of every appender): "File" (required),
/// "ImmediateFlush" (default true), "Append" (default: true exactly when the
/// constructor's mode is std::ios::app; a file appender built by its factory
/// gets std::ios::trunc and so empties its file unless "Append" is true).
/// Registered as "sorvane::FileAppender".
///
/// Thread-safe, as every appender: events are written under the appender's
/// lock, and close takes that lock too. A shared object: create it with new
/// and hold it in a SharedAppenderPtr. Not copyable.
class SORVANE_EXPORT FileAppender : public Appender {
 public:
  /// Opens filename with mode (std::ios::trunc or std::ios::app; write
  /// access is always added).
  explicit FileAppender(const std::string& filename, std::ios_base::openmode mode = std::ios::trunc,
                        bool immediateFlush = true);
  /// Reads the keys above; mode decides only the default of "Append".
  explicit FileAppender(const helpers::Properties& properties,
                        std::ios_base::openmode mode = std::ios::trunc);
  FileAppender(FileAppender&) = delete;
  FileAppender& operator=(FileAppender&) = delete;

  /// Flushes and closes the file; later events are refused as events to a
  /// closed appender. Takes the appender's lock.
  void close() override;

  /// Writes the stream's buffer to the file (a failure goes to the error
  /// handler). Takes the appender's lock; nothing happens once closed.
  void flush() override;

 protected:
  ~FileAppender() override;

  /// Writes the event, and flushes when immediateFlush is set. Called with
  /// the appender's lock held, as every method below.
  void append(const spi::InternalLoggingEvent& event) override;

  /// What append does; returns false when the event was dropped because the
  /// file is not open (reported to the error handler).
  bool writeEvent(const spi::InternalLoggingEvent& event);

  /// Opens fileStream on filename with mode (write access added) through the
  /// appender's buffer, and starts the byte count at the file's size (0 when
  /// truncating). On failure reports "Unable to open file: NAME" and returns
  /// false.
  bool openFile(std::ios_base::openmode mode);

  /// Flushes and closes fileStream (a failed flush is reported as a write
  /// failure) and clears its error state. Nothing happens to a closed stream
  /// but the clearing.
  void closeFile();

  /// The number of bytes in the file, output still in the stream's buffer
  /// included: what the file's size will be once flushed. Costs no flush and
  /// no system call.
  long long getFileSize() const { return bytesInFile; }

  bool immediateFlush;       ///< guarded by objectMutex
  std::ofstream fileStream;  ///< guarded by objectMutex
  std::string filename;      ///< the live file's name, as configured

 private:
  class EventText;

  void init(const std::string& fileName, std::ios_base::openmode mode);
  void reportWriteFailure();

  std::unique_ptr<char[]> fileBuffer;    ///< the file stream's buffer
  std::unique_ptr<EventText> eventText;  ///< each event is formatted here first
  long long bytesInFile;                 ///< guarded by objectMutex
  bool writeFailureReported;             ///< guarded by objectMutex
};

}  // namespace sorvane

#endif  // SORVANE_FILEAPPENDER_H
