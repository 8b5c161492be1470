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

namespace detail {
class FileAppenderRegistry;
}

/// Writes each event, formatted by its layout, to one file, opened when the
/// appender is built and kept open until close. The file is a text stream:
/// on Windows every line feed the layout writes becomes CR LF. Output goes
/// through a 64 KiB buffer; with immediateFlush set, each event is flushed to
/// the file as it is written.
///
/// Failures go to the error handler (by default only the first is printed):
/// "Unable to open file: NAME" when the file cannot be opened, reported once
/// until an open succeeds again; "file is not open: NAME" for every event
/// dropped meanwhile; and "Unable to write to file: NAME" when a write fails
/// (a full disk, say), reported once until a flush succeeds again. After a
/// failed write the file is reopened for appending, so that logging resumes
/// once the file can take data again; what the failed write held is lost.
/// After a failed open (a missing folder, a folder in the file's place) the
/// appender tries again, for appending, at the first event one second after
/// the failed attempt; while attempts fail the pause doubles, up to 60
/// seconds, and after a success it is one second again.
///
/// reopen() closes the file and opens it again by name: after the file was
/// moved away (by logrotate, say), writing goes on in a new file of the same
/// name. reopenFilesOnSignal makes every file appender of the process do
/// that at its next event when a signal arrives.
///
/// Properties (besides those of every appender): "File" (required),
/// "ImmediateFlush" (default true), "Append" (default: true exactly when the
/// constructor's mode is std::ios::app; a file appender built by its factory
/// gets std::ios::trunc and so empties its file unless "Append" is true),
/// "CreateDirectories" (default false: a missing folder fails the open; true:
/// the missing folders of the file's name are made at each open, the
/// retries and the reopens included).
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

  /// Flushes and closes the file, then opens it again by name, for
  /// appending (a missing file is created). A failed open is reported and
  /// tried again later, as any failed open. Does nothing to a closed
  /// appender or one without a file name. Takes the appender's lock.
  void reopen();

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

  /// Called first for each event: reopens the file when a reopen was
  /// requested by signal since the last event, or tries a failed open again
  /// once its pause has passed. Returns whether the stream can be written;
  /// when not, reports "file is not open: NAME" and the event is dropped.
  bool ensureFileWritable();

  /// The number of bytes in the file, output still in the stream's buffer
  /// included: what the file's size will be once flushed. Costs no flush and
  /// no system call.
  long long getFileSize() const { return bytesInFile; }

  bool immediateFlush;       ///< guarded by objectMutex
  std::ofstream fileStream;  ///< guarded by objectMutex
  std::string filename;      ///< the live file's name, as configured

 private:
  class EventText;

  friend class detail::FileAppenderRegistry;

  /// What both constructors do first: the buffers, the retry state, the
  /// registration among the live file appenders, formatting before the lock.
  void prepare();
  void init(const std::string& fileName, std::ios_base::openmode mode);
  bool writeEventInline(const spi::InternalLoggingEvent& event);
  bool writableAsIs() const;
  void reportWriteFailure();
  void noteOpenFailure();
  void noteOpenSuccess();
  /// The crash path (see failurehandler.h): flushes, writes message as a
  /// FATAL event through the layout, then the frames as raw lines. Waits at
  /// most lockWaitMillis for the appender's lock, and skips it otherwise.
  void writeFatalRecord(const std::string& message, void* const* frames, int frameCount,
                        unsigned long lockWaitMillis);

  std::unique_ptr<char[]> fileBuffer;    ///< the file stream's buffer
  std::unique_ptr<EventText> eventText;  ///< each event is formatted here first
  long long bytesInFile = 0;             ///< guarded by objectMutex
  bool writeFailureReported = false;     ///< guarded by objectMutex
  unsigned reopenRequestsSeen = 0;       ///< guarded by objectMutex
  bool openFailed = false;               ///< the last open failed; guarded by objectMutex
  /// fileStream is open: what is_open() says, kept here because asking the
  /// stream is a call into the standard library on every event; guarded by
  /// objectMutex
  bool fileOpen = false;
  bool openFailureReported = false;      ///< guarded by objectMutex
  bool createDirectories = false;        ///< make missing folders before an open; set when built
  long retryDelaySeconds = 0;            ///< pause after the next failure; guarded by objectMutex
  long long nextOpenAttemptMillis = 0;   ///< wall clock, ms; guarded by objectMutex
};

#if !defined(_WIN32)
/// Makes every file appender alive in the process (rolling ones and those
/// behind another appender included) reopen its file at its next event
/// after signo arrives, as reopen() does: for logrotate's postrotate
/// ("kill -HUP"), say. The signal handler only sets a flag; the reopening
/// happens on the thread that writes the next event. Opt-in; replaces any
/// handler of signo. POSIX only. Returns false when signo cannot be caught.
/// Thread-safe.
SORVANE_EXPORT bool reopenFilesOnSignal(int signo);
#endif

}  // namespace sorvane

#endif  // SORVANE_FILEAPPENDER_H
