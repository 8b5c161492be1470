// Decodes arbitrary bytes as an event record, as a receiver does with what a
// peer sends, then checks that the decoded event survives a round trip
// through the encoder unchanged whenever it fits one record.
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/socketappender.h>
#include <sorvane/spi/loggingevent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool same(const sorvane::spi::InternalLoggingEvent& a,
          const sorvane::spi::InternalLoggingEvent& b) {
  return a.getLoggerName() == b.getLoggerName() && a.getLogLevel() == b.getLogLevel() &&
         a.getNDC() == b.getNDC() && a.getMessage() == b.getMessage() &&
         a.getThread() == b.getThread() && a.getTimestamp().sec() == b.getTimestamp().sec() &&
         a.getTimestamp().usec() == b.getTimestamp().usec() && a.getFile() == b.getFile() &&
         a.getLine() == b.getLine();
}

// The record as a receiver holds it: a buffer of its own, read from the
// start (an encoder's buffer is positioned at its end).
sorvane::spi::InternalLoggingEvent decode(const char* bytes, size_t size) {
  sorvane::helpers::SocketBuffer record(size);
  if (size > 0) std::memcpy(record.getBuffer(), bytes, size);
  record.setSize(size);
  const sorvane::spi::InternalLoggingEvent event = sorvane::helpers::readFromBuffer(record);
  if (record.getPos() > size) __builtin_trap();  // never read past the record
  return event;
}

sorvane::spi::InternalLoggingEvent roundTrip(const sorvane::spi::InternalLoggingEvent& event) {
  const sorvane::helpers::SocketBuffer encoded = sorvane::helpers::convertToBuffer(event, "");
  return decode(encoded.getBuffer(), encoded.getSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  const sorvane::spi::InternalLoggingEvent decoded =
      decode(reinterpret_cast<const char*>(data), size);

  // The decoded event, encoded again without a server name, must decode to
  // the same event: nothing a peer sends can make the codec disagree with
  // itself. Time normalises its microseconds, so the timestamp is compared
  // from the first round on.
  const size_t strings = decoded.getLoggerName().size() + decoded.getNDC().size() +
                         decoded.getMessage().size() + decoded.getThread().size() +
                         decoded.getFile().size();
  if (strings + 42 > sorvane::helpers::MAX_EVENT_RECORD_SIZE) return 0;  // would be cut
  const sorvane::spi::InternalLoggingEvent first = roundTrip(decoded);
  const sorvane::spi::InternalLoggingEvent second = roundTrip(first);
  if (!same(first, second)) __builtin_trap();
  if (first.getLoggerName() != decoded.getLoggerName() || first.getNDC() != decoded.getNDC() ||
      first.getMessage() != decoded.getMessage() || first.getThread() != decoded.getThread() ||
      first.getFile() != decoded.getFile() || first.getLogLevel() != decoded.getLogLevel() ||
      first.getLine() != decoded.getLine()) {
    __builtin_trap();
  }
  return 0;
}
