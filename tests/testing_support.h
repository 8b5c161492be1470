// Shared test fixtures: captured standard streams and temporary folders.
#ifndef SORVANE_TESTS_TESTING_SUPPORT_H
#define SORVANE_TESTS_TESTING_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/spi/loggingevent.h>
#include <sorvane/helpers/mutex.h>

namespace sorvane_test {

// What a line feed written in text mode becomes in a file.
#if defined(_WIN32)
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif

// Properties from a list of key/value pairs.
inline sorvane::helpers::Properties props(
    std::initializer_list<std::pair<std::string, std::string>> entries) {
  sorvane::helpers::Properties result;
  for (const auto& entry : entries) result.setProperty(entry.first, entry.second);
  return result;
}

// A live INFO event of the logger "app", without file or line.
inline sorvane::spi::InternalLoggingEvent event(const std::string& message) {
  return sorvane::spi::InternalLoggingEvent("app", sorvane::INFO_LOG_LEVEL, message, nullptr, -1);
}

// A file's bytes, as they are on disk.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A text's lines, without their line feeds and without the carriage return
// a Windows text file puts before each.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// An appender that writes through its layout into memory; the text is read
// back with str(). Thread-safe as every appender; str() locks too.
class MemoryAppender : public sorvane::Appender {
 public:
  MemoryAppender() = default;
  explicit MemoryAppender(const sorvane::helpers::Properties& properties)
      : sorvane::Appender(properties) {}
  // Copies with transfer of the layout and handler, as every appender does.
  MemoryAppender(MemoryAppender& source) : sorvane::Appender(source) {}
  ~MemoryAppender() override { destructorImpl(); }

  void close() override {
    ++closeCount;
    closed = true;
  }

  std::string str() {
    sorvane::thread::Guard guard(objectMutex);
    return out.str();
  }

  std::atomic<int> closeCount{0};

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    layout->formatAndAppend(out, event);
  }

 private:
  std::ostringstream out;
};

// An appender that keeps a copy of every event it is given.
class RecordingAppender : public sorvane::Appender {
 public:
  RecordingAppender() = default;
  ~RecordingAppender() override { destructorImpl(); }

  void close() override { closed = true; }

  std::vector<sorvane::spi::InternalLoggingEvent> events() {
    sorvane::thread::Guard guard(objectMutex);
    return recorded;
  }
  size_t count() {
    sorvane::thread::Guard guard(objectMutex);
    return recorded.size();
  }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    recorded.push_back(event);
  }

 private:
  std::vector<sorvane::spi::InternalLoggingEvent> recorded;
};

// What a block of code wrote to standard error and standard output, at the
// file-descriptor level, so that the library's real streams are observed.
struct Captured {
  std::string err;
  std::string out;
};

template <class Body>
Captured capture(Body body) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (...) {
    // Give the streams back before the failure is reported.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    throw;
  }
  Captured result;
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// A folder of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("sorvane-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes content byte for byte (binary mode) and returns the file's path.
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace sorvane_test

#endif  // SORVANE_TESTS_TESTING_SUPPORT_H
