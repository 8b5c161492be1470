#include <sorvane/fileappender.h>

#include <algorithm>
#include <ostream>

#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/timehelper.h>

#include "backupwork.h"
#include "fileappenderregistry.h"
#include "config/propertyvalues.h"
#include "core/eventtext.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

// Large enough that a busy appender makes one system call per few hundred
// events.
const std::streamsize fileBufferSize = 64 * 1024;

bool isAppendModeAlone(std::ios_base::openmode mode) {
  return (mode & ~std::ios_base::out) == std::ios_base::app;
}

// The pauses before another attempt to open a file that could not be
// opened: the first, and the longest the doubling reaches.
const long firstRetryDelaySeconds = 1;
const long longestRetryDelaySeconds = 60;

long long wallClockMillis() {
  const helpers::Time now = helpers::Time::gettimeofday();
  return static_cast<long long>(now.sec()) * 1000 + now.usec() / 1000;
}

}  // namespace

// Each event is formatted into an EventText first, on the logging thread
// before the lock is taken (doAppend does that, see formatEventsBeforeLock)
// or in append into the appender's own. Knowing each event's text lets the
// appender count the bytes the file holds (line feeds counted as the text
// stream writes them) without asking the file stream, whose tellp costs a
// system call and is wrong on Windows text files while output is buffered.
class FileAppender::EventText {
 public:
  detail::EventText text;
};

FileAppender::FileAppender(const std::string& fileName, std::ios_base::openmode mode, bool flush)
    : immediateFlush(flush) {
  prepare();
  init(fileName, mode);
}

FileAppender::FileAppender(const helpers::Properties& properties, std::ios_base::openmode mode)
    : Appender(properties), immediateFlush(true) {
  prepare();
  const std::string fileName = properties.getProperty("File");
  if (fileName.empty()) {
    getErrorHandler()->error("Invalid filename");
    return;
  }
  immediateFlush =
      detail::readBoolean("FileAppender::ctor()", properties, "ImmediateFlush", true, false);
  createDirectories =
      detail::readBoolean("FileAppender::ctor()", properties, "CreateDirectories", false, false);
  const bool appendToFile = detail::readBoolean("FileAppender::ctor()", properties, "Append",
                                                isAppendModeAlone(mode), false);
  init(fileName, appendToFile ? std::ios::app : std::ios::trunc);
}

FileAppender::~FileAppender() {
  detail::FileAppenderRegistry::remove(this);
  destructorImpl();
}

void FileAppender::prepare() {
  fileBuffer.reset(new char[fileBufferSize]);
  eventText.reset(new EventText);
  reopenRequestsSeen = detail::FileAppenderRegistry::reopenRequests();
  retryDelaySeconds = firstRetryDelaySeconds;
  detail::FileAppenderRegistry::add(this);
  formatEventsBeforeLock();
}

void FileAppender::init(const std::string& fileName, std::ios_base::openmode mode) {
  filename = fileName;
  if (openFile(mode)) getLogLog().debug("Just opened file: " + filename);
}

bool FileAppender::openFile(std::ios_base::openmode mode) {
  // The buffer must be installed before the stream is opened.
  fileStream.rdbuf()->pubsetbuf(fileBuffer.get(), fileBufferSize);
  // A folder that cannot be made shows as the open's failure.
  if (createDirectories) platform::createParentFolders(filename);
  fileStream.open(filename, mode | std::ios::out);
  if (!fileStream.is_open() || !fileStream.good()) {
    fileStream.close();
    fileStream.clear();
    fileOpen = false;
    noteOpenFailure();
    return false;
  }
  fileOpen = true;
  noteOpenSuccess();
  bytesInFile = 0;
  if ((mode & std::ios::trunc) == 0) {
    long long size = 0;
    if (platform::fileSize(filename, &size)) bytesInFile = size;
  }
  return true;
}

void FileAppender::closeFile() {
  if (fileStream.is_open()) {
    fileStream.flush();
    if (fileStream.good()) {
      writeFailureReported = false;
    } else {
      reportWriteFailure();
    }
    fileStream.close();
  }
  fileOpen = false;
  fileStream.clear();
}

void FileAppender::reportWriteFailure() {
  if (writeFailureReported) return;
  writeFailureReported = true;
  errorHandler->error("Unable to write to file: " + filename);
}

void FileAppender::close() {
  thread::Guard guard(objectMutex);
  closeFile();
  // Backups of a rolling appender still being compressed are finished first.
  detail::BackupWork::waitIdle(filename);
  closed.store(true, std::memory_order_relaxed);
}

void FileAppender::flush() {
  thread::Guard guard(objectMutex);
  if (!fileStream.is_open() || !fileStream.good()) return;
  fileStream.flush();
  if (!fileStream.good()) reportWriteFailure();
}

// Nothing to reopen, nothing to retry: the stream can be written as it is.
inline bool FileAppender::writableAsIs() const {
  return detail::FileAppenderRegistry::reopenRequests() == reopenRequestsSeen && fileOpen &&
         fileStream.good();
}

// The body of writeEvent, expanded into append as well: one call fewer per
// event on the path every plain file appender takes.
inline bool FileAppender::writeEventInline(const spi::InternalLoggingEvent& event) {
  // The common case inline.
  if (__builtin_expect(!writableAsIs(), 0) && !ensureFileWritable()) return false;

  const char* text;
  size_t length;
  if (!getPreformattedText(event, &text, &length)) {
    detail::EventText& own = eventText->text;
    own.restart();
    layout->formatAndAppend(own.stream(), event);
    text = own.data();
    length = own.size();
  }
  // Straight to the file's buffer: the stream is known good, and a short
  // write marks it bad as ostream::write would.
  if (fileStream.rdbuf()->sputn(text, static_cast<std::streamsize>(length)) !=
      static_cast<std::streamsize>(length)) {
    fileStream.setstate(std::ios::badbit);
  }
  bytesInFile += static_cast<long long>(length);
  const size_t lineFeedBytes = platform::textModeLineFeedBytes();
  if (lineFeedBytes != 1) {
    const long long lineFeeds = std::count(text, text + length, '\n');
    bytesInFile += lineFeeds * static_cast<long long>(lineFeedBytes - 1);
  }

  if (immediateFlush && fileStream.good()) {
    fileStream.flush();
    if (fileStream.good()) writeFailureReported = false;
  }
  if (!fileStream.good()) {
    reportWriteFailure();
    // A file stream whose write failed may still hold part of what it could
    // not write and must not be written to again; start afresh on the same
    // file, for appending. What the failed stream held is lost, later events
    // get their chance once the file can take data again.
    fileStream.close();
    fileStream.clear();
    fileOpen = false;
    openFile(std::ios::app);
  }
  return true;
}

void FileAppender::append(const spi::InternalLoggingEvent& event) { writeEventInline(event); }

bool FileAppender::writeEvent(const spi::InternalLoggingEvent& event) {
  return writeEventInline(event);
}

// A file that could not be opened is tried again at a growing pause, so
// that a folder missing for a moment, or a full disk, loses only the events
// of the outage, and a lasting failure costs one attempt per minute.
void FileAppender::noteOpenFailure() {
  openFailed = true;
  nextOpenAttemptMillis = wallClockMillis() + retryDelaySeconds * 1000;
  retryDelaySeconds = std::min(retryDelaySeconds * 2, longestRetryDelaySeconds);
  if (!openFailureReported) {
    openFailureReported = true;
    errorHandler->error("Unable to open file: " + filename);
  }
}

void FileAppender::noteOpenSuccess() {
  openFailed = false;
  openFailureReported = false;
  retryDelaySeconds = firstRetryDelaySeconds;
}

bool FileAppender::ensureFileWritable() {
  if (writableAsIs()) return true;
  const unsigned requests = detail::FileAppenderRegistry::reopenRequests();
  if (requests != reopenRequestsSeen) {
    reopenRequestsSeen = requests;
    if (!filename.empty()) {
      closeFile();
      openFile(std::ios::app);
    }
  } else if (openFailed && wallClockMillis() >= nextOpenAttemptMillis) {
    openFile(std::ios::app);
  }
  if (!fileOpen || !fileStream.good()) {
    errorHandler->error("file is not open: " + filename);
    return false;
  }
  return true;
}

void FileAppender::reopen() {
  thread::Guard guard(objectMutex);
  if (isClosed() || filename.empty()) return;
  closeFile();
  openFile(std::ios::app);
}

void FileAppender::writeFatalRecord(const std::string& message, void* const* frames,
                                    int frameCount, unsigned long lockWaitMillis) {
  if (!detail::lockWithin(objectMutex, lockWaitMillis)) return;
  if (!isClosed() && fileStream.is_open() && layout) {
    // What was logged first, then the fatal line after it.
    fileStream.flush();
    const spi::InternalLoggingEvent fatal("sorvane", FATAL_LOG_LEVEL, message, nullptr, -1);
    layout->formatAndAppend(fileStream, fatal);
    fileStream.flush();
    if (frameCount > 0) platform::appendStackToFile(filename, frames, frameCount);
  }
  platform::mutexUnlock(objectMutex);
}

#if !defined(_WIN32)
namespace {

void onReopenSignal(int) { detail::FileAppenderRegistry::requestReopen(); }

}  // namespace

bool reopenFilesOnSignal(int signo) { return platform::catchSignal(signo, onReopenSignal); }
#endif

}  // namespace sorvane
