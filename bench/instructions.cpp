// Runs a fixed number of enabled logging calls through the demo's pattern
// layout, for an instruction counter (scripts/instructions runs it under
// callgrind and prints instructions per event). Arguments: the number of
// events (default 100000) and the destination: "stream" (an in-memory
// stream, the default), "file" (a buffered FileAppender writing
// instructions.log in the working directory), "null", or "async" (an
// AsyncAppender, blocking when full, in front of a NullAppender; the
// producer's share is the logging thread's count, callgrind's
// --separate-threads=yes tells it apart from the worker's).
#include <sorvane/sorvane.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

class StreamAppender : public sorvane::Appender {
 public:
  ~StreamAppender() override { destructorImpl(); }
  void close() override { closed = true; }
  size_t written = 0;

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    layout->formatAndAppend(out, event);
    if (out.tellp() > (1 << 20)) {
      written += static_cast<size_t>(out.tellp());
      out.str(std::string());
    }
  }

 private:
  std::ostringstream out;
};

}  // namespace

int main(int argc, char** argv) {
  const long events = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::string kind = argc > 2 ? argv[2] : "stream";
  sorvane::Hierarchy h;
  sorvane::SharedAppenderPtr appender;
  if (kind == "null") {
    appender = new sorvane::NullAppender;
  } else if (kind == "async") {
    sorvane::AsyncAppender* async = new sorvane::AsyncAppender;
    async->setBlocking(true);
    async->addAppender(sorvane::SharedAppenderPtr(new sorvane::NullAppender));
    appender = async;
  } else if (kind == "file") {
    // A buffered file in the working directory.
    appender = new sorvane::FileAppender("instructions.log", std::ios::trunc, false);
  } else {
    appender = new StreamAppender;
  }
  appender->setLayout(std::unique_ptr<sorvane::Layout>(
      new sorvane::PatternLayout("%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c - %m%n")));
  h.getRoot().addAppender(appender);
  sorvane::Logger logger = h.getInstance("bench.a.b");
  const std::string message = "request served in 12 ms for client 10.0.0.7";
  for (long i = 0; i < events; ++i) logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
  return 0;
}
