#include <sorvane/fileappender.h>

#include <algorithm>
#include <ostream>

#include <sorvane/helpers/stringhelper.h>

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
    : immediateFlush(flush),
      fileBuffer(new char[fileBufferSize]),
      eventText(new EventText),
      bytesInFile(0),
      writeFailureReported(false) {
  formatEventsBeforeLock();
  init(fileName, mode);
}

FileAppender::FileAppender(const helpers::Properties& properties, std::ios_base::openmode mode)
    : Appender(properties),
      immediateFlush(true),
      fileBuffer(new char[fileBufferSize]),
      eventText(new EventText),
      bytesInFile(0),
      writeFailureReported(false) {
  formatEventsBeforeLock();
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

FileAppender::~FileAppender() { destructorImpl(); }

void FileAppender::init(const std::string& fileName, std::ios_base::openmode mode) {
  filename = fileName;
  if (openFile(mode)) getLogLog().debug("Just opened file: " + filename);
}

bool FileAppender::openFile(std::ios_base::openmode mode) {
  // The buffer must be installed before the stream is opened.
  fileStream.rdbuf()->pubsetbuf(fileBuffer.get(), fileBufferSize);
  fileStream.open(filename, mode | std::ios::out);
  if (!fileStream.is_open() || !fileStream.good()) {
    errorHandler->error("Unable to open file: " + filename);
    return false;
  }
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
  if (!fileStream.is_open() || !fileStream.good()) {
    errorHandler->error("file is not open: " + filename);
    return false;
  }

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
    openFile(std::ios::app);
  }
  return true;
}

}  // namespace sorvane
