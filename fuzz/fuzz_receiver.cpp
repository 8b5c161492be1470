// The receiver's frame reader on arbitrary bytes from a peer: a real
// receiver on a loopback port, and for each input a real connection that
// sends the bytes and hangs up. Length headers of any value (0, past the
// limit, longer than what follows), frames cut short and records of any
// content reach it; the events are written through the receiver's console
// pattern and a JSON layout. Each session must end, and the receiver must
// stay up for the next one.
#include <sorvane/appender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/hierarchy.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/patternlayout.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#define SORVANE_RECEIVER_NO_MAIN
#include "../examples/receiver.cpp"

namespace {

// Formats every event through its layout into memory, then forgets it.
class FormattingAppender : public sorvane::Appender {
 public:
  explicit FormattingAppender(sorvane::Layout* layout) {
    setLayout(std::unique_ptr<sorvane::Layout>(layout));
  }
  ~FormattingAppender() override { destructorImpl(); }
  void close() override { closed = true; }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    out.str(std::string());
    layout->formatAndAppend(out, event);
  }

 private:
  std::ostringstream out;
};

struct Receiver {
  Receiver() {
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    sorvane::Logger root = destination.getRoot();
    root.setLogLevel(sorvane::TRACE_LOG_LEVEL);
    root.addAppender(new FormattingAppender(new sorvane::PatternLayout(receiver::kConsolePattern)));
    root.addAppender(new FormattingAppender(new sorvane::JsonLayout(true)));
    server.reset(new receiver::LogReceiver(destination, 0, false));
    if (!server->isListening()) __builtin_trap();
    server->start();
  }
  sorvane::Hierarchy destination;
  std::unique_ptr<receiver::LogReceiver> server;
  unsigned long sessions = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: libFuzzer ends the process with exit, while the
  // receiver's threads may still be winding down.
  static Receiver* const receiving = new Receiver;
  {
    sorvane::helpers::Socket peer("127.0.0.1", receiving->server->port());
    if (!peer.isOpen()) __builtin_trap();  // the receiver stopped listening
    if (size > 0) {
      sorvane::helpers::SocketBuffer bytes(size);
      std::memcpy(bytes.getBuffer(), data, size);
      bytes.setSize(size);
      // May fail once the receiver has closed the connection on a bad
      // header; the session ends either way.
      peer.write(bytes);
    }
  }
  receiving->server->waitForFinishedSessions(++receiving->sessions);
  return 0;
}
