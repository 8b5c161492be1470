#include <sorvane/fileappender.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <vector>

#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/timehelper.h>

#include "backupwork.h"
#include "fileappenderregistry.h"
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

// A growable in-memory buffer that the layout formats one event into before
// the text goes to the file. Knowing each event's text lets the appender
// count the bytes the file holds (line feeds counted as the text stream
// writes them) without asking the file stream, whose tellp costs a system
// call and is wrong on Windows text files while output is buffered. Reused
// from event to event, so that formatting allocates nothing once the buffer
// has grown to the size of the events.
class FileAppender::EventText : public std::streambuf {
 public:
  EventText() : storage(initialCapacity), out(this) { restart(); }

  // Empties the buffer for the next event; a buffer grown far beyond the
  // usual size by one huge event is given back.
  void restart() {
    if (storage.size() > keptCapacity) {
      std::vector<char>(initialCapacity).swap(storage);
    }
    setp(storage.data(), storage.data() + storage.size());
    out.clear();
  }

  std::ostream& stream() { return out; }
  const char* data() const { return pbase(); }
  size_t size() const { return static_cast<size_t>(pptr() - pbase()); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    reserve(1);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    const size_t count = static_cast<size_t>(n);
    reserve(count);
    std::memcpy(pptr(), s, count);
    advance(count);
    return n;
  }

 private:
  static constexpr size_t initialCapacity = 512;
  static constexpr size_t keptCapacity = 64 * 1024;

  // Makes room for extra more characters, keeping what is written.
  void reserve(size_t extra) {
    const size_t used = size();
    if (storage.size() - used >= extra) return;
    size_t capacity = storage.size() * 2;
    while (capacity - used < extra) capacity *= 2;
    storage.resize(capacity);
    setp(storage.data(), storage.data() + storage.size());
    advance(used);
  }

  // pbump takes an int; an event of more than 2 GiB is moved in steps.
  void advance(size_t count) {
    const size_t step = 1u << 30;
    while (count > step) {
      pbump(static_cast<int>(step));
      count -= step;
    }
    pbump(static_cast<int>(count));
  }

  std::vector<char> storage;
  std::ostream out;
};

FileAppender::FileAppender(const std::string& fileName, std::ios_base::openmode mode, bool flush)
    : immediateFlush(flush),
      fileBuffer(new char[fileBufferSize]),
      eventText(new EventText),
      bytesInFile(0),
      writeFailureReported(false),
      reopenRequestsSeen(detail::FileAppenderRegistry::reopenRequests()),
      openFailed(false),
      openFailureReported(false),
      retryDelaySeconds(firstRetryDelaySeconds),
      nextOpenAttemptMillis(0) {
  detail::FileAppenderRegistry::add(this);
  init(fileName, mode);
}

FileAppender::FileAppender(const helpers::Properties& properties, std::ios_base::openmode mode)
    : Appender(properties),
      immediateFlush(true),
      fileBuffer(new char[fileBufferSize]),
      eventText(new EventText),
      bytesInFile(0),
      writeFailureReported(false),
      reopenRequestsSeen(detail::FileAppenderRegistry::reopenRequests()),
      openFailed(false),
      openFailureReported(false),
      retryDelaySeconds(firstRetryDelaySeconds),
      nextOpenAttemptMillis(0) {
  detail::FileAppenderRegistry::add(this);
  const std::string fileName = properties.getProperty("File");
  if (fileName.empty()) {
    getErrorHandler()->error("Invalid filename");
    return;
  }
  if (properties.exists("ImmediateFlush")) {
    immediateFlush = helpers::toLower(properties.getProperty("ImmediateFlush")) == "true";
  }
  bool appendToFile = isAppendModeAlone(mode);
  if (properties.exists("Append")) {
    appendToFile = helpers::toLower(properties.getProperty("Append")) == "true";
  }
  init(fileName, appendToFile ? std::ios::app : std::ios::trunc);
}

FileAppender::~FileAppender() {
  detail::FileAppenderRegistry::remove(this);
  destructorImpl();
}

void FileAppender::init(const std::string& fileName, std::ios_base::openmode mode) {
  filename = fileName;
  if (openFile(mode)) getLogLog().debug("Just opened file: " + filename);
}

bool FileAppender::openFile(std::ios_base::openmode mode) {
  // The buffer must be installed before the stream is opened.
  fileStream.rdbuf()->pubsetbuf(fileBuffer.get(), fileBufferSize);
  fileStream.open(filename, mode | std::ios::out);
  if (!fileStream.is_open() || !fileStream.good()) {
    fileStream.close();
    fileStream.clear();
    noteOpenFailure();
    return false;
  }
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

void FileAppender::append(const spi::InternalLoggingEvent& event) { writeEvent(event); }

bool FileAppender::writeEvent(const spi::InternalLoggingEvent& event) {
  if (!ensureFileWritable()) return false;

  eventText->restart();
  layout->formatAndAppend(eventText->stream(), event);
  const char* const text = eventText->data();
  const size_t length = eventText->size();
  fileStream.write(text, static_cast<std::streamsize>(length));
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
    openFile(std::ios::app);
  }
  return true;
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
  if (!fileStream.is_open() || !fileStream.good()) {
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
