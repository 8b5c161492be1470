/*
 * Checks how logging events are encoded as length-prefixed records, sent over TCP by the socket
 * appender and decoded again, alone and by the example receiver. Both ends run in one process over
 * loopback: the peer is either a plain listening socket whose frames the test reads itself, or a
 * LogReceiver that logs into recording appenders of its own hierarchy. The appender connects in
 * its constructor, so a test that needs a connection from the start opens its listener first;
 * accepting can come later, since the system queues the connection. Tests that use the receiver
 * wait for its sessions to finish before they look at what was recorded. Internal reports are
 * captured and mostly compared whole, so that an unexpected one fails the test as well.
 */
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/hierarchy.h>
#include <sorvane/ndc.h>
#include <sorvane/patternlayout.h>
#include <sorvane/socketappender.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "socket_support.h"
#include "testing_support.h"

// The receiver's client handling, run in this process.
#define SORVANE_RECEIVER_NO_MAIN
#include "../../examples/receiver.cpp"

using sorvane::SocketAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::ServerSocket;
using sorvane::helpers::SharedObjectPtr;
using sorvane::helpers::Socket;
using sorvane::helpers::SocketBuffer;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::Bytes;
using sorvane_test::capture;
using sorvane_test::contents;
using sorvane_test::filled;

namespace {

// One complete report with its newline, so that a captured text of three failed attempts equals
// this string three times over.
const std::string kCannotConnect =
    "sorvane:ERROR SocketAppender::append()- Cannot connect to server\n";

// Builds an event from explicit values only, nothing taken from the running thread or the clock,
// so that its encoded bytes are the same on every run. Level, thread name and time are fixed at
// INFO, "7" and 1 s 2 us.
InternalLoggingEvent rebuilt(const std::string& logger, const std::string& ndc,
                             const std::string& message, const std::string& file = "",
                             int line = -1) {
  return InternalLoggingEvent(logger, sorvane::INFO_LOG_LEVEL, ndc, message, "7", Time(1, 2), file,
                              line);
}

// The NDC is left empty, so an appender with a server name delivers this event with exactly that
// name as its NDC.
InternalLoggingEvent message(const std::string& text) { return rebuilt("app", "", text); }

// The NDC is passed separately because decoding joins the server name to it: "srv" and "req"
// arrive as "srv - req". The NDC held by the expected event itself is not looked at.
void expectSameEvent(const InternalLoggingEvent& actual, const InternalLoggingEvent& expected,
                     const std::string& expectedNdc) {
  EXPECT_EQ(actual.getLoggerName(), expected.getLoggerName());
  EXPECT_EQ(actual.getLogLevel(), expected.getLogLevel());
  EXPECT_EQ(actual.getNDC(), expectedNdc);
  EXPECT_EQ(actual.getMessage(), expected.getMessage());
  EXPECT_EQ(actual.getThread(), expected.getThread());
  EXPECT_EQ(actual.getTimestamp().sec(), expected.getTimestamp().sec());
  EXPECT_EQ(actual.getTimestamp().usec(), expected.getTimestamp().usec());
  EXPECT_EQ(actual.getFile(), expected.getFile());
  EXPECT_EQ(actual.getLine(), expected.getLine());
}

// A socket appender's connection settings, made visible.
class SocketAppenderProbe : public SocketAppender {
 public:
  using SocketAppender::SocketAppender;
  std::string getHost() const { return host; }
  int getPort() const { return port; }
  std::string getServerName() const { return serverName; }
  using SocketAppender::getConnectTimeout;
  using SocketAppender::getReconnectionDelay;
  // Takes the appender's own mutex, because an append on another thread may be replacing the
  // socket at the same moment.
  bool isConnected() {
    sorvane::thread::Guard guard(objectMutex);
    return socket.isOpen();
  }
};

// Counts references, so the appender ends with its last pointer. Several tests rely on this and
// close a connection simply by leaving a scope.
typedef SharedObjectPtr<SocketAppenderProbe> AppenderPtr;

// One frame as a receiver reads it: the length, then the record.
struct Frame {
  Bytes raw;  // length and record
  // Stays null until readFrame succeeds.
  std::unique_ptr<InternalLoggingEvent> event;
};

// Reads one frame from a connection; false when the connection ended.
bool readFrame(Socket& connection, Frame* frame) {
  // The length prefix has a fixed size and must be read first, for it tells how large a buffer the
  // record needs. The bytes 00 00 00 2E announce 46 bytes to follow.
  SocketBuffer header(4);
  if (!connection.read(header)) return false;
  const unsigned int length = header.readInt();
  // A length of 0 or one above the receiver's own limit also gives false, before any buffer of
  // that size is made. The record then stays unread, so the connection is of no use for further
  // frames.
  if (length == 0 || length > receiver::kMaxRecordLength) return false;
  SocketBuffer record(length);
  if (!connection.read(record)) return false;
  frame->raw = contents(header);
  const Bytes body = contents(record);
  frame->raw.insert(frame->raw.end(), body.begin(), body.end());
  // The clone is an independent copy on the heap, which outlives both the local buffer and the
  // temporary event.
  frame->event = readFromBuffer(record).clone();
  return true;
}

// A loopback listener for the appender under test.
struct TestServer {
  // Port 0 lets the system choose a free port, so that test runs side by side do not collide. The
  // chosen number is asked for once the listener exists.
  TestServer() : listener(0, "127.0.0.1"), port(listener.getLocalPort()) {}
  // Must stay declared before the port: members are initialised in this order, and the port is
  // read from the bound listener.
  ServerSocket listener;
  int port;
};

// Binds a port chosen by the system and gives it up on return, when the probe is destroyed. A
// connection to it then fails until a test opens its own listener there.
int unusedPort() {
  ServerSocket probe(0, "127.0.0.1");
  return probe.getLocalPort();
}

// Pins the wire format itself. The round-trip tests would still pass if encoder and decoder
// changed together; this one would not.
TEST(SocketAppender, WritesASmallEventByteForByte) {
  // Integers stand with the most significant byte first, so 00 00 4E 20 is 20000, and -1 is four
  // bytes of FF. A string is its length in four bytes followed by its characters, without a
  // terminator.
  const Bytes record = {0x02, 0x01,                        // version, character size
                        0,    0,    0,    0,               // server name ""
                        0,    0,    0,    1,    'a',       // logger
                        0x00, 0x00, 0x4E, 0x20,            // level 20000
                        0,    0,    0,    0,               // NDC ""
                        0,    0,    0,    2,    'h', 'i',  // message
                        0,    0,    0,    1,    '7',       // thread
                        0,    0,    0,    1,               // seconds
                        0,    0,    0,    2,               // microseconds
                        0,    0,    0,    0,               // file ""
                        0xFF, 0xFF, 0xFF, 0xFF};           // line -1
  // The parts that do not depend on the strings take 42 bytes; "a", "hi" and "7" add four
  // characters.
  ASSERT_EQ(record.size(), 46u);
  const InternalLoggingEvent event = rebuilt("a", "", "hi");

  const SocketBuffer encoded = sorvane::helpers::convertToBuffer(event, "");
  EXPECT_EQ(contents(encoded), record);
  // The buffer is made with room for the largest record, whatever the event needs; only its filled
  // part is compared above.
  EXPECT_EQ(encoded.getMaxSize(), sorvane::helpers::MAX_EVENT_RECORD_SIZE);

  TestServer server;
  AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", server.port));
  // The appender has already connected by now. The accept takes the waiting connection from the
  // listener's queue, so no second thread is needed.
  Socket connection = server.listener.accept();
  appender->doAppend(event);
  SocketBuffer wire(4 + 46);
  ASSERT_TRUE(connection.read(wire));
  // 0x2E is 46: the prefix counts the record alone and not its own four bytes, which makes 50
  // bytes on the wire.
  Bytes expected = {0x00, 0x00, 0x00, 0x2E};
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(contents(wire), expected);
}

TEST(SocketAppender, EventsSurviveTheRoundTrip) {
  struct Case {
    std::string serverName;
    InternalLoggingEvent event;
    std::string expectedNdc;
  };
  // The first cases go through each combination of server name and NDC; the separator appears only
  // when both are present. The last two go to the limits: a negative time, a negative level, the
  // largest 32-bit line number, and a message with a zero byte. That message is given its length
  // of 9, since a plain literal would end at the zero byte after 6 characters.
  const Case cases[] = {
      {"", rebuilt("app.db", "", "plain"), ""},
      {"srv", rebuilt("app.db", "", "with a server name"), "srv"},
      {"srv", rebuilt("app.db", "req", "server name and NDC"), "srv - req"},
      {"", rebuilt("app.db", "req 42", "NDC alone"), "req 42"},
      {"", rebuilt("app", "", "file and line", "src/db/pool.cpp", 314), ""},
      {"",
       InternalLoggingEvent("x", sorvane::FATAL_LOG_LEVEL, "", "negative time", "12345",
                            Time(-5, 999999), "f", 0),
       ""},
      {"",
       InternalLoggingEvent("x", -17, "", std::string("bytes \0\xff\n", 9), "t",
                            Time(2000000000, 0), "", 2147483647),
       ""},
  };
  TestServer server;
  for (const Case& c : cases) {
    // A new appender for each case, because the server name is set at construction. The previous
    // one is destroyed at the end of its round, so the next accept gets the connection of the
    // current case.
    AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", server.port, c.serverName));
    appender->setThreshold(-1000);  // lets the negative level through
    Socket connection = server.listener.accept();
    appender->doAppend(c.event);
    Frame frame;
    ASSERT_TRUE(readFrame(connection, &frame)) << c.event.getMessage();
    expectSameEvent(*frame.event, c.event, c.expectedNdc);
  }
}

// A live event: the thread's NDC and name, and the logging call's location.
TEST(SocketAppender, SendsTheContextOfTheLoggingThread) {
  TestServer server;
  AppenderPtr appender(new SocketAppenderProbe("localhost", server.port, "srv"));
  Socket connection = server.listener.accept();
  {
    // The context lasts only for this block, and the frame is read after it. The NDC can therefore
    // reach the check only through the bytes already sent.
    sorvane::NDCContextCreator context("req");
    // This constructor is given neither an NDC nor a thread name, so both come from the thread
    // that logs.
    appender->doAppend(InternalLoggingEvent("app", sorvane::WARN_LOG_LEVEL, "live", "main.cpp", 9));
  }
  Frame frame;
  ASSERT_TRUE(readFrame(connection, &frame));
  EXPECT_EQ(frame.event->getNDC(), "srv - req");
  // The test's own thread made the event, so its name can be asked for here and compared.
  EXPECT_EQ(frame.event->getThread(), sorvane::thread::getCurrentThreadName());
  EXPECT_EQ(frame.event->getFile(), "main.cpp");
  EXPECT_EQ(frame.event->getLine(), 9);
  EXPECT_EQ(frame.event->getLogLevel(), sorvane::WARN_LOG_LEVEL);
}

TEST(ReadFromBuffer, DecodesAnotherVersionAfterAWarning) {
  SocketBuffer record = sorvane::helpers::convertToBuffer(rebuilt("a", "n", "old"), "s");
  // Byte 0 holds the version, which the encoder writes as 2; the rest of the record keeps its
  // layout.
  record.getBuffer()[0] = 1;
  SocketBuffer received = filled(contents(record));
  std::unique_ptr<InternalLoggingEvent> event;
  const auto seen = capture([&] { event = readFromBuffer(received).clone(); });
  // Another version is reported but not refused: exactly one warning, and every field is still
  // decoded below.
  EXPECT_EQ(seen.err,
            "sorvane:WARN helpers::readFromBuffer() received socket message with an invalid "
            "version\n");
  expectSameEvent(*event, rebuilt("a", "n", "old"), "s - n");
}

// The encoder writes characters of one byte, so a record with wider ones has to be put together by
// hand, field by field in wire order.
TEST(ReadFromBuffer, DecodesTwoByteCharacters) {
  // The record below takes 52 bytes: 42 fixed ones and five characters of two bytes each.
  SocketBuffer record(64);
  record.appendByte(2);
  record.appendByte(2);  // 16-bit characters
  record.appendInt(0);   // server name
  // String lengths count characters, not bytes: the 2 here stands for the four bytes of the two
  // shorts that follow.
  record.appendInt(2);   // logger "ab"
  record.appendShort('a');
  record.appendShort('b');
  record.appendInt(10000);
  record.appendInt(0);  // NDC
  record.appendInt(2);  // message: one character, then one beyond 255
  record.appendShort('m');
  record.appendShort(0x263A);
  record.appendInt(1);  // thread
  record.appendShort('9');
  record.appendInt(3);
  record.appendInt(4);
  record.appendInt(0);  // file
  record.appendInt(5);
  SocketBuffer received = filled(contents(record));
  const InternalLoggingEvent event = readFromBuffer(received);
  // The character 0x263A does not fit into one byte and arrives as a space, so the message is "m "
  // and keeps its length of two characters.
  expectSameEvent(event, InternalLoggingEvent("ab", 10000, "", "m ", "9", Time(3, 4), "", 5), "");
}

// A short or damaged record is decoded within its buffer: the missing
// fields read as 0 or empty, with the buffer's reports.
TEST(ReadFromBuffer, NeverReadsOutsideTheBuffer) {
  const Bytes whole = contents(sorvane::helpers::convertToBuffer(
      rebuilt("app.db", "ctx", "a message", "file.cpp", 12), "srv"));

  // The line number is the last field, so taking four bytes away removes that field and nothing
  // else.
  SocketBuffer withoutLine = filled(Bytes(whole.begin(), whole.end() - 4));
  std::unique_ptr<InternalLoggingEvent> event;
  auto seen = capture([&] { event = readFromBuffer(withoutLine).clone(); });
  // The missing number gives one report and reads as 0 in place of 12; the fields before it are
  // unharmed.
  EXPECT_EQ(seen.err, "sorvane:ERROR SocketBuffer::readInt()- end of buffer reached\n");
  expectSameEvent(*event, rebuilt("app.db", "ctx", "a message", "file.cpp", 0), "srv - ctx");

  // Every prefix, and bytes of every value: the buffer bounds all reads (the
  // sanitizer builds would see any stray one).
  seen = capture([&] {
    // The upper bound is included, so the lengths run from the empty buffer to the whole record of
    // 72 bytes.
    for (size_t n = 0; n <= whole.size(); ++n) {
      SocketBuffer prefix = filled(Bytes(whole.begin(), whole.begin() + n));
      readFromBuffer(prefix);
    }
    // A fixed seed, and a generator whose sequence the standard prescribes, give the same noise on
    // each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
      Bytes noise(random() % 80);
      for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
      // Counts often big, to aim at the string reads.
      if (noise.size() > 6 && round % 2 == 0) noise[3] = noise[4] = 0x7F;
      // Bytes 2 to 5 are the length of the server name, the first string read. With 0x7F in bytes
      // 3 and 4 it is at least 8355584 as an unsigned number, far beyond the 79 bytes a noise
      // buffer can have. The size test before it makes sure that both positions exist.
      SocketBuffer damaged = filled(noise);
      readFromBuffer(damaged);
    }
  });
  // Which reports come, and how many, depends on the noise, so only one is looked for. It shows
  // that the oversized counts did reach the string reads.
  EXPECT_NE(seen.err.find("SocketBuffer::readString()- Attempt to read beyond end of buffer"),
            std::string::npos);
}

// An event too big for a record still leaves as a whole record: the message
// loses its end first, then the NDC, the file, the logger name, the server
// name and the thread, as far as needed.
TEST(ConvertToBuffer, CutsTheStringsOfAnOversizedEventToFit) {
  // The 42 bytes are everything but characters: 2 for version and character size, 24 for six
  // string lengths, and 16 for level, seconds, microseconds and line.
  const size_t room = sorvane::helpers::MAX_EVENT_RECORD_SIZE - 42;  // 8146 for characters
  struct Case {
    const char* what;
    size_t server, logger, ndc, messageLength, thread, file;
    // Expected lengths after cutting, in the same order.
    size_t cut[6];
  };
  // Each row leaves room characters in total after cutting. In "message cut" the other strings
  // take 3 + 6 + 5 + 4 + 8 = 26, so the message of 20000 keeps 8146 - 26 = 8120. In "message gone,
  // NDC cut" the message falls to 0 and the NDC gets what 3 + 6 + 4 + 8 = 21 leaves, 8125.
  const Case cases[] = {
      {"fits exactly", 10, 10, 10, room - 50, 10, 10, {10, 10, 10, room - 50, 10, 10}},
      {"message cut", 3, 6, 5, 20000, 4, 8, {3, 6, 5, room - 26, 4, 8}},
      {"message gone, NDC cut", 3, 6, 9000, 9000, 4, 8, {3, 6, room - 21, 0, 4, 8}},
      {"then the file", 3, 6, 9000, 9000, 4, 9000, {3, 6, 0, 0, 4, room - 13}},
      {"then the logger", 3, 9000, 1, 1, 4, 9000, {3, room - 7, 0, 0, 4, 0}},
      {"then the server name", 9000, 9000, 1, 1, 4, 1, {room - 4, 0, 0, 0, 4, 0}},
      {"the thread last", 9000, 1, 1, 1, 9000, 1, {0, 0, 0, 0, room, 0}},
  };
  for (const Case& c : cases) {
    // Each field is filled with its own letter, so that text ending up in the wrong field is
    // noticed even where the lengths agree.
    const std::string serverName(c.server, 's');
    const InternalLoggingEvent event(std::string(c.logger, 'l'), sorvane::ERROR_LOG_LEVEL,
                                     std::string(c.ndc, 'n'), std::string(c.messageLength, 'm'),
                                     std::string(c.thread, 't'), Time(8, 9),
                                     std::string(c.file, 'f'), 77);
    // Declared empty out here only so that the result assigned inside the capture is still there
    // after it.
    SocketBuffer record(0);
    const auto seen =
        capture([&] { record = sorvane::helpers::convertToBuffer(event, serverName); });
    EXPECT_EQ(seen.err, "") << c.what;  // no field was refused
    const size_t total = c.cut[0] + c.cut[1] + c.cut[2] + c.cut[3] + c.cut[4] + c.cut[5];
    // The cut lengths add up to room in each row, so the record comes out at exactly the largest
    // size: nothing is cut that would have fitted.
    EXPECT_EQ(record.getSize(), 42 + total) << c.what;

    SocketBuffer received = filled(contents(record));
    std::unique_ptr<InternalLoggingEvent> decoded;
    const auto decoding = capture([&] { decoded = readFromBuffer(received).clone(); });
    EXPECT_EQ(decoding.err, "") << c.what;
    // The expected NDC is joined from the lengths after cutting. A server name cut to nothing must
    // leave no " - " behind, and neither must an NDC cut to nothing.
    const std::string ndcSent(c.cut[2], 'n');
    const std::string serverSent(c.cut[0], 's');
    const std::string expectedNdc = serverSent.empty() ? ndcSent
                                    : ndcSent.empty()  ? serverSent
                                                       : serverSent + " - " + ndcSent;
    // The NDC of this expected event is left empty because expectSameEvent takes it from its third
    // argument.
    expectSameEvent(*decoded,
                    InternalLoggingEvent(std::string(c.cut[1], 'l'), sorvane::ERROR_LOG_LEVEL, "",
                                         std::string(c.cut[3], 'm'), std::string(c.cut[4], 't'),
                                         Time(8, 9), std::string(c.cut[5], 'f'), 77),
                    expectedNdc);
  }
}

TEST(SocketAppender, ReadsItsKeysFromProperties) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string host;
    int port;
    std::string serverName;
    std::string warning;  // a failed connection at construction is silent
  };
  const std::string notAPort = "sorvane:WARN SocketAppender::ctor()- port: ";
  // Port 9998 and an empty server name are the defaults. Keys are matched with their case: "Host"
  // and "servername" in the last row are passed over, which leaves the host empty and the defaults
  // in place. The names under .invalid are reserved never to resolve, so those connections must
  // fail.
  const Case cases[] = {
      {{{"host", "no-such-host.invalid"}}, "no-such-host.invalid", 9998, "", ""},
      {{{"host", "no-such-host.invalid"}, {"port", "4560"}, {"ServerName", "web-1"}},
       "no-such-host.invalid",
       4560,
       "web-1",
       ""},
      // Read as atoi reads it, as always, but reported.
      {{{"host", "no-such-host.invalid"}, {"port", "abc"}},
       "no-such-host.invalid",
       0,
       "",
       notAPort + "\"abc\" is not a port from 1 to 65535; using 0\n"},
      {{{"host", "no-such-host.invalid"}, {"port", "77x"}},
       "no-such-host.invalid",
       77,
       "",
       notAPort + "\"77x\" is not a port from 1 to 65535; using 77\n"},
      {{{"Host", "no-such-host.invalid"}, {"servername", "ignored"}}, "", 9998, "", ""},
  };
  for (const Case& c : cases) {
    Properties p;
    for (const auto& key : c.keys) p.setProperty(key.first, key.second);
    AppenderPtr appender;
    // The properties are read, and the connection is tried, in the constructor, so its
    // construction must lie inside the capture.
    const auto seen = capture([&] { appender = AppenderPtr(new SocketAppenderProbe(p)); });
    EXPECT_EQ(seen.err, c.warning);
    EXPECT_EQ(appender->getHost(), c.host);
    EXPECT_EQ(appender->getPort(), c.port);
    EXPECT_EQ(appender->getServerName(), c.serverName);
    // Only the name that cannot resolve makes the outcome certain; for the row with an empty host
    // no claim is made about the connection.
    if (c.host == "no-such-host.invalid") {
      EXPECT_FALSE(appender->isConnected());
    }
  }

  // Built from properties, it connects and sends its server name.
  TestServer server;
  Properties p;
  p.setProperty("host", "127.0.0.1");
  p.setProperty("port", std::to_string(server.port));
  p.setProperty("ServerName", "web-1");
  p.setProperty("Threshold", "WARN");
  AppenderPtr appender(new SocketAppenderProbe(p));
  Socket connection = server.listener.accept();
  EXPECT_TRUE(appender->isConnected());
  // This is an INFO event under a threshold of WARN. That the first frame read below is "sent"
  // shows that nothing of it went out.
  appender->doAppend(message("below the threshold"));
  appender->doAppend(
      InternalLoggingEvent("app", sorvane::ERROR_LOG_LEVEL, "", "sent", "7", Time(1, 2), "", -1));
  Frame frame;
  ASSERT_TRUE(readFrame(connection, &frame));
  EXPECT_EQ(frame.event->getMessage(), "sent");
  EXPECT_EQ(frame.event->getNDC(), "web-1");
}

TEST(SocketAppender, ConnectsWhenTheServerAppears) {
  // Nothing listens on the port yet. The number is kept because the server has to appear on this
  // very port later.
  const int port = unusedPort();
  AppenderPtr appender;
  auto seen = capture([&] {
    appender = AppenderPtr(new SocketAppenderProbe("127.0.0.1", port, "srv"));
    for (int i = 0; i < 3; ++i) appender->doAppend(message("dropped " + std::to_string(i)));
  });
  // Three reports for three events: without a reconnection delay each append tries to connect, and
  // the failed attempt in the constructor adds none.
  EXPECT_EQ(seen.err, kCannotConnect + kCannotConnect + kCannotConnect);
  EXPECT_FALSE(appender->isConnected());

  ServerSocket listener(port, "127.0.0.1");
  ASSERT_TRUE(listener.isOpen());
  // The append connects first and then sends the event that brought it there, so this event is not
  // lost. The capture stays empty: the three dropped events are not counted up here.
  seen = capture([&] { appender->doAppend(message("first after")); });
  EXPECT_EQ(seen.err, "");
  EXPECT_TRUE(appender->isConnected());
  Socket connection = listener.accept();
  Frame frame;
  ASSERT_TRUE(readFrame(connection, &frame));
  EXPECT_EQ(frame.event->getMessage(), "first after");
}

// The server drops the connection while events flow: sends to the dead
// connection fail without killing the process, and the next event after a
// failed one connects again and gets through.
TEST(SocketAppender, ReconnectsAfterTheServerClosedTheConnection) {
  TestServer server;
  AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", server.port));
  {
    Socket first = server.listener.accept();
    appender->doAppend(message("0"));
    Frame frame;
    ASSERT_TRUE(readFrame(first, &frame));
    EXPECT_EQ(frame.event->getMessage(), "0");
  }  // the server closes the first connection

  // Set by the acceptor to stop the sending loop. The string beside it is written earlier in that
  // thread and read here only after the join, so it needs no lock.
  std::atomic<bool> delivered(false);
  std::string firstOnNewConnection;
  // Accepting needs a thread of its own, because the new connection comes only while this thread
  // keeps sending.
  std::thread acceptor([&] {
    Socket second = server.listener.accept();
    Frame frame;
    if (readFrame(second, &frame)) firstOnNewConnection = frame.event->getMessage();
    delivered = true;
  });
  int sent = 1;
  const auto seen = capture([&] {
    // The limit of 2000 rounds at 5 ms each ends the loop after ten seconds or somewhat more if no
    // reconnection comes. The pause gives the system time to report the closed connection to a
    // later send.
    for (; sent < 2000 && !delivered.load(); ++sent) {
      appender->doAppend(message(std::to_string(sent)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  if (!delivered.load()) {
    // Without a connection the accept would block and the join below would never return. This
    // socket is closed again at once, so the acceptor's read ends too.
    Socket wake("127.0.0.1", server.port);  // lets the acceptor end
  }
  acceptor.join();
  ASSERT_TRUE(delivered.load());
  EXPECT_EQ(seen.err, "");  // the server was listening all along
  // At least the event whose send failed was lost before the reconnection.
  EXPECT_GE(std::stoi(firstOnNewConnection), 2);
}

// Keeps every message the appender reports through its error handler.
class CollectingErrorHandler : public sorvane::ErrorHandler {
 public:
  // The vector is borrowed, not owned. The appender owns the handler and may report from its
  // destructor, so the vector has to outlive the appender.
  explicit CollectingErrorHandler(std::vector<std::string>* messages) : messages_(messages) {}
  void error(const std::string& text) override { messages_->push_back(text); }

 private:
  std::vector<std::string>* messages_;
};

TEST(SocketAppender, ConnectTimeoutAndReconnectionDelayKeys) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    long connectTimeout;
    long reconnectionDelay;
  };
  // Without keys the time-out is 2000 and the delay 0. A time-out given as 0 is kept as 0 and not
  // replaced by the default.
  const Case cases[] = {{{}, 2000, 0},
                        {{{"ConnectTimeout", "250"}, {"ReconnectionDelay", "5000"}}, 250, 5000},
                        {{{"ConnectTimeout", "0"}}, 0, 0}};
  for (const Case& c : cases) {
    Properties p;
    p.setProperty("host", "127.0.0.1");
    p.setProperty("port", std::to_string(unusedPort()));
    for (const auto& key : c.keys) p.setProperty(key.first, key.second);
    AppenderPtr appender;
    // Nothing listens on the port, so each construction makes one failing attempt; only the
    // settings matter here.
    capture([&] { appender = AppenderPtr(new SocketAppenderProbe(p)); });
    EXPECT_EQ(appender->getConnectTimeout(), c.connectTimeout);
    EXPECT_EQ(appender->getReconnectionDelay(), c.reconnectionDelay);
  }
  AppenderPtr coded;
  // In code the connect time-out is the fourth constructor argument, after the server name.
  capture([&] { coded = AppenderPtr(new SocketAppenderProbe("127.0.0.1", unusedPort(), "", 700)); });
  EXPECT_EQ(coded->getConnectTimeout(), 700);
}

// With a reconnection delay: one report of the failed attempt, then silence
// and no attempt until the delay has passed; the connection made after it
// reports how many events were dropped, once.
TEST(SocketAppender, DropsDuringTheReconnectionDelayAndReportsTheCount) {
  const int port = unusedPort();
  // Declared before the appender and so destroyed after it, because the handler installed below
  // writes into it.
  std::vector<std::string> reported;
  AppenderPtr appender;
  auto seen = capture([&] {
    appender = AppenderPtr(new SocketAppenderProbe("127.0.0.1", port, "srv"));
    // Long beside the few calls that must fall within it, on a busy machine too.
    appender->setReconnectionDelay(1000);
    // The handler gets the count of dropped events only. The failed connection still goes to the
    // internal log, which is why the two are checked apart.
    appender->setErrorHandler(
        std::unique_ptr<sorvane::ErrorHandler>(new CollectingErrorHandler(&reported)));
    for (int i = 0; i < 5; ++i) appender->doAppend(message("dropped " + std::to_string(i)));
  });
  // The first event tried (the delay was not set at construction); the
  // other four were dropped without trying.
  EXPECT_EQ(seen.err, kCannotConnect);
  ServerSocket listener(port, "127.0.0.1");
  ASSERT_TRUE(listener.isOpen());
  // The server is listening by now, yet the event is dropped: the time since the failed attempt
  // decides, not the state of the server.
  seen = capture([&] { appender->doAppend(message("still waiting")); });
  EXPECT_EQ(seen.err, "");
  EXPECT_FALSE(appender->isConnected());
  // A little more than the delay of 1000 ms, which began with the failed attempt above.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  seen = capture([&] { appender->doAppend(message("first after")); });
  EXPECT_EQ(seen.err, "");
  // Five events from the loop, the one whose attempt failed among them, and "still waiting" make
  // six. The event that brought the connection about is sent and not counted.
  EXPECT_EQ(reported, std::vector<std::string>{"6 events dropped while disconnected"});
  Socket connection = listener.accept();
  Frame frame;
  ASSERT_TRUE(readFrame(connection, &frame));
  EXPECT_EQ(frame.event->getMessage(), "first after");
  // A second send on the same connection adds no report: the count starts again from zero once it
  // has been told.
  appender->doAppend(message("next"));
  ASSERT_TRUE(readFrame(connection, &frame));
  EXPECT_EQ(frame.event->getMessage(), "next");
  appender->close();  // nothing dropped since the report
  EXPECT_EQ(reported.size(), 1u);
}

// No connection comes to report the count of an appender that ends while
// the server is away: it is reported when the appender is closed, or
// destroyed without a close, and only once.
TEST(SocketAppender, ReportsItsDropsWhenClosedWhileDisconnected) {
  for (const bool closeFirst : {true, false}) {
    std::vector<std::string> reported;
    capture([&] {
      // The appender lives inside the captured function, so in the round without a close its
      // destructor has run before the check below, while the vector still exists.
      AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", unusedPort(), "srv"));
      // A minute is far longer than the loop, so the first event fails to connect and the other
      // three are dropped untried. All four count.
      appender->setReconnectionDelay(60000);
      appender->setErrorHandler(
          std::unique_ptr<sorvane::ErrorHandler>(new CollectingErrorHandler(&reported)));
      for (int i = 0; i < 4; ++i) appender->doAppend(message("lost"));
      // The destructor runs after this close as well, so a count reported twice would show as a
      // second entry.
      if (closeFirst) appender->close();
    });
    EXPECT_EQ(reported, std::vector<std::string>{"4 events dropped while disconnected"})
        << (closeFirst ? "closed" : "destroyed");
  }
}

// The server restarts while the appender has nothing to send: the idle
// connection is found dead before the next send, and no event is lost.
TEST(SocketAppender, ServerRestartedWhileIdleLosesNoEvent) {
  // Held by pointer so that the listener can be destroyed in the middle of the test and its port
  // opened again.
  std::unique_ptr<TestServer> server(new TestServer);
  // Copied because the server object is gone when the port is needed again.
  const int port = server->port;
  AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", port));
  {
    Socket first = server->listener.accept();
    appender->doAppend(message("before"));
    Frame frame;
    ASSERT_TRUE(readFrame(first, &frame));
  }
  // The accepted socket was closed at the end of the block above. With the listener gone too, the
  // appender holds a connection whose other end no longer exists.
  server.reset();
  ServerSocket restarted(port, "127.0.0.1");
  ASSERT_TRUE(restarted.isOpen());
  // The pause makes this an idle connection. In ReconnectsAfterTheServerClosedTheConnection events
  // follow each other within milliseconds, and there at least one is lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto seen = capture([&] {
    for (int i = 0; i < 5; ++i) appender->doAppend(message(std::to_string(i)));
  });
  EXPECT_EQ(seen.err, "");
  appender->close();  // so that a missing frame ends the reading below
  // The five frames were sent before this accept. They wait in the system's buffers for the queued
  // connection, and so does the end of the stream after them.
  Socket second = restarted.accept();
  for (int i = 0; i < 5; ++i) {
    Frame frame;
    ASSERT_TRUE(readFrame(second, &frame));
    // The numbering must start at 0: the first event after the restart is the one a dead
    // connection would have swallowed.
    EXPECT_EQ(frame.event->getMessage(), std::to_string(i));
  }
}

TEST(SocketAppender, CloseEndsTheConnectionForGood) {
  TestServer server;
  AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", server.port));
  appender->setName("net");
  Socket connection = server.listener.accept();
  // The switch belongs to a log shared by the whole process. It is turned back right after the
  // close, or debug lines would show up in the output captured later.
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  auto seen = capture([&] { appender->close(); });
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out, "sorvane: Entering SocketAppender::close()...\n");
  EXPECT_TRUE(appender->isClosed());
  EXPECT_FALSE(appender->isConnected());
  SocketBuffer any(1);
  EXPECT_FALSE(connection.read(any));  // the peer sees the end

  // A closed appender refuses the event with a report that carries its name, which is why it was
  // named above, and it does not connect again.
  seen = capture([&] { appender->doAppend(message("after close")); });
  EXPECT_EQ(seen.err, "sorvane:ERROR Attempted to append to closed appender named [net].\n");
  EXPECT_FALSE(appender->isConnected());
}

// The socket under the appender's lock: many threads log through one
// appender while another closes it, with no race and no torn frame.
TEST(SocketAppender, ManyThreadsShareOneConnection) {
  sorvane::Hierarchy destination;
  // The test keeps its own reference so that it can read the events after the run; the hierarchy
  // holds another to the same object.
  SharedObjectPtr<sorvane_test::RecordingAppender> recorder(new sorvane_test::RecordingAppender);
  destination.getRoot().addAppender(sorvane::SharedAppenderPtr(recorder.get()));
  destination.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
  receiver::LogReceiver logReceiver(destination, 0, false);
  // Checked before any client is made: without a listening port the wait for a finished session
  // further down could not end.
  ASSERT_TRUE(logReceiver.isListening());
  logReceiver.start();

#if defined(_WIN32)
  const int perThread = 100;
#else
  const int perThread = 500;
#endif
  const int threads = 4;
  {
    AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", logReceiver.port(), "pool"));
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t) {
      // The thread number is captured by value, since the loop changes it while the threads run.
      // The appender is captured by reference and outlives them because they are joined in the
      // same scope.
      loggers.emplace_back([&appender, t, perThread] {
        for (int i = 0; i < perThread; ++i) {
          // The logger name carries the thread and the message its running number, so each event
          // can be traced to its place on the other side.
          appender->doAppend(rebuilt("worker." + std::to_string(t), "", std::to_string(i)));
        }
      });
    }
    // All threads must be done before the close; an event appended after it would be refused and
    // missing from the counts.
    for (auto& thread : loggers) thread.join();
    appender->close();
  }
  // The session ends once the receiver has read up to the end of the connection, so only then is
  // the recorder complete.
  logReceiver.waitForFinishedSessions(1);

  std::vector<std::vector<int>> seen(threads);
  for (const auto& event : recorder->events()) {
    // The receiver's own notices go through the same hierarchy under this logger name and are left
    // out of the count.
    if (event.getLoggerName() == "receiver") continue;
    ASSERT_EQ(event.getLoggerName().compare(0, 7, "worker."), 0) << event.getLoggerName();
    EXPECT_EQ(event.getNDC(), "pool");
    // "worker." has seven characters, so "worker.3" gives index 3.
    seen[std::stoi(event.getLoggerName().substr(7))].push_back(std::stoi(event.getMessage()));
  }
  for (int t = 0; t < threads; ++t) {
    // Threads may interleave in any way, but each one's events must all arrive, in the order it
    // logged them: 0, 1, 2 and so on. A torn frame would spoil the count or the order.
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread)) << "thread " << t;
    for (int i = 0; i < perThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(SocketAppender, CloseWhileOtherThreadsLog) {
  sorvane::Hierarchy destination;
  // Here only the clash of close and append matters, so the receiver's events are discarded.
  destination.getRoot().addAppender(sorvane::SharedAppenderPtr(new sorvane::NullAppender));
  receiver::LogReceiver logReceiver(destination, 0, false);
  logReceiver.start();
  AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", logReceiver.port()));
  std::atomic<bool> go(true);
  // After the close each further append reports an error, as many as the loops manage. The capture
  // keeps them out of the test output, and they are not compared.
  capture([&] {
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t) {
      loggers.emplace_back([&] {
        while (go.load()) appender->doAppend(message("busy"));
      });
    }
    // Gives the threads time to be in the middle of appending when the close comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The close comes before the flag is cleared on purpose: the threads go on appending to the
    // closed appender until they see the flag.
    appender->close();
    go = false;
    for (auto& thread : loggers) thread.join();
  });
  // None of the appends that came after the close may have opened a new connection.
  EXPECT_FALSE(appender->isConnected());
  logReceiver.waitForFinishedSessions(1);
}

// The receiver, fed by well-behaved and by broken clients at once.
class Receiver : public ::testing::Test {
 protected:
  Receiver()
      : recorder(new sorvane_test::RecordingAppender), text(new sorvane_test::MemoryAppender) {
    // The layout writes the logger, the NDC in angle brackets and the message, so an event shows
    // as "app.db <alpha - req 1> from alpha".
    text->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%c <%x> %m%n")));
    destination.getRoot().addAppender(sorvane::SharedAppenderPtr(recorder.get()));
    destination.getRoot().addAppender(sorvane::SharedAppenderPtr(text.get()));
    destination.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
    // Appenders and level are set before the receiver starts, since from then on its sessions log
    // into this hierarchy.
    logReceiver.reset(new receiver::LogReceiver(destination, 0, false));
    logReceiver->start();
  }
  // Ends the receiver while the hierarchy and the appenders it logs to still exist.
  ~Receiver() override { logReceiver.reset(); }

  // The receiver's own reports, in order.
  std::vector<std::string> reports() {
    std::vector<std::string> result;
    for (const auto& event : recorder->events()) {
      if (event.getLoggerName() == "receiver") result.push_back(event.getMessage());
    }
    return result;
  }

  // Sends raw bytes as a client that then hangs up; returns whether the
  // receiver closed the connection before the client did.
  bool sendRaw(const Bytes& bytes, bool waitForReceiverToClose) {
    Socket client("127.0.0.1", logReceiver->port());
    EXPECT_TRUE(client.isOpen());
    SocketBuffer out = filled(bytes);
    client.write(out);
    bool closedByReceiver = false;
    // The read blocks until the receiver hangs up. Ask for it only where the bytes make the
    // receiver refuse the client; after an incomplete record both ends would wait for each other.
    if (waitForReceiverToClose) {
      SocketBuffer one(1);
      closedByReceiver = !client.read(one);
    }
    client.close();
    // Waiting here lets only one raw client exist at a time, which gives the receiver's notices a
    // fixed order.
    logReceiver->waitForFinishedSessions(++finished);
    return closedByReceiver;
  }

  sorvane::Hierarchy destination;
  SharedObjectPtr<sorvane_test::RecordingAppender> recorder;
  SharedObjectPtr<sorvane_test::MemoryAppender> text;
  std::unique_ptr<receiver::LogReceiver> logReceiver;
  // The running total of finished sessions, as the receiver counts from its start. A test that
  // ends a session by other means than sendRaw has to raise it itself before it waits.
  unsigned long finished = 0;
};

TEST_F(Receiver, WritesEachClientsEventsWithItsServerNameAndContext) {
  ASSERT_TRUE(logReceiver->isListening());
  {
    AppenderPtr alpha(new SocketAppenderProbe("127.0.0.1", logReceiver->port(), "alpha"));
    AppenderPtr beta(new SocketAppenderProbe("127.0.0.1", logReceiver->port(), "beta"));
    alpha->doAppend(rebuilt("app.db", "req 1", "from alpha"));
    beta->doAppend(rebuilt("app.web", "", "from beta"));
    alpha->doAppend(rebuilt("app.db", "", "alpha again"));
  }
  // Both appenders were destroyed at the end of the block, which closed their connections. The
  // text is complete once both sessions are over.
  logReceiver->waitForFinishedSessions(2);
  std::vector<std::string> lines;
  std::istringstream in(text->str());
  for (std::string line; std::getline(in, line);) {
    // The receiver's own lines start with its logger name of eight characters.
    if (line.compare(0, 8, "receiver") != 0) lines.push_back(line);
  }
  // The two sessions run side by side, so the order between them is open. Sorted, "<alpha - req
  // 1>" comes before "<alpha>" because a space is smaller than ">".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"app.db <alpha - req 1> from alpha",
                                      "app.db <alpha> alpha again", "app.web <beta> from beta"}));
  const std::vector<std::string> notices = reports();
  // Counted rather than compared by position, again because the notices of the two sessions may
  // mix.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), "client 1 connected"), 1);
  EXPECT_EQ(std::count(notices.begin(), notices.end(), "client 2 disconnected"), 1);
}

TEST_F(Receiver, DropsBrokenClientsAndServesTheOthers) {
  // A well-behaved client stays connected throughout.
  AppenderPtr good(new SocketAppenderProbe("127.0.0.1", logReceiver->port(), "good"));
  good->doAppend(message("before"));

  std::mt19937 random(20261222);
  // The first four bytes become the length 0x2000, which is 8192, while only 4092 bytes follow.
  // The receiver is thus left in the middle of a record.
  Bytes noise(4096);
  for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
  noise[0] = 0x00;  // a length the receiver accepts, then fewer bytes than
  noise[1] = 0x00;  // it announced
  noise[2] = 0x20;
  noise[3] = 0x00;
  Bytes garbageFrames;  // frames of the right length holding random bytes
  for (int i = 0; i < 50; ++i) {
    // From 1 to 120 bytes: never empty, and small enough for the last byte of the prefix alone.
    const size_t length = 1 + random() % 120;
    garbageFrames.insert(garbageFrames.end(), {0, 0, 0, static_cast<unsigned char>(length)});
    for (size_t k = 0; k < length; ++k)
      garbageFrames.push_back(static_cast<unsigned char>(random()));
  }

  const auto seen = capture([&] {
    EXPECT_TRUE(sendRaw({0x7F, 0xFF, 0xFF, 0xFF, 'x'}, true));  // oversized: refused
    good->doAppend(message("between"));
    EXPECT_TRUE(sendRaw({0x00, 0x00, 0x00, 0x00}, true));  // empty record: refused
    // The prefix 0x64 announces 100 bytes and only 10 follow before the client hangs up.
    EXPECT_FALSE(sendRaw({0x00, 0x00, 0x00, 0x64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false));
    // An end within the length prefix counts as an ordinary disconnection, unlike one within a
    // record.
    EXPECT_FALSE(sendRaw({0x00, 0x00}, false));  // a cut length
    EXPECT_FALSE(sendRaw(noise, false));
    // Records with a valid length but senseless content do not cost the client its connection: all
    // are read, and the session ends with the plain "disconnected" notice.
    EXPECT_FALSE(sendRaw(garbageFrames, false));
    good->doAppend(message("after"));
    good->close();
    // The seventh session to finish, after the six raw ones, and the last of the test.
    logReceiver->waitForFinishedSessions(++finished);
  });
  EXPECT_NE(seen.err.find("sorvane:ERROR SocketBuffer::"), std::string::npos);

  const std::vector<std::string> expected = {
      "client 1 connected",
      "client 2 connected",
      "client 2 announced a record of 2147483647 bytes (accepted: 1 to 1048576); closing the "
      "connection",
      "client 3 connected",
      "client 3 announced a record of 0 bytes (accepted: 1 to 1048576); closing the connection",
      "client 4 connected",
      "client 4 closed the connection in the middle of a record of 100 bytes",
      "client 5 connected",
      "client 5 disconnected",
      "client 6 connected",
      "client 6 closed the connection in the middle of a record of 8192 bytes",
      "client 7 connected",
      "client 7 disconnected",
      "client 1 disconnected",
  };
  EXPECT_EQ(reports(), expected);

  std::vector<std::string> fromGood;
  // The garbage frames were decoded into events and recorded too. The server name, which arrives
  // as the NDC, picks out those of the good client: all three came through, in order, between the
  // broken ones.
  for (const auto& event : recorder->events()) {
    if (event.getNDC() == "good") fromGood.push_back(event.getMessage());
  }
  EXPECT_EQ(fromGood, (std::vector<std::string>{"before", "between", "after"}));
}

// The receiver's limits: a client past --max-clients is refused with a
// warning, and one silent for --idle-timeout is disconnected.
class LimitedReceiver : public ::testing::Test {
 protected:
  LimitedReceiver() : recorder(new sorvane_test::RecordingAppender) {
    destination.getRoot().addAppender(sorvane::SharedAppenderPtr(recorder.get()));
    destination.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
    // The idle time-out is long beside the connecting of all three clients,
    // so that the first two are still there when the third comes.
    logReceiver.reset(new receiver::LogReceiver(destination, 0, false, receiver::kMaxRecordLength,
                                                2, std::chrono::milliseconds(2000)));
    // From here on clients are accepted, at most two at a time, and each may stay silent for 2000
    // ms.
    logReceiver->start();
  }
  ~LimitedReceiver() override { logReceiver.reset(); }

  std::vector<std::string> reports() {
    std::vector<std::string> result;
    for (const auto& event : recorder->events()) {
      if (event.getLoggerName() == "receiver") result.push_back(event.getMessage());
    }
    return result;
  }

  sorvane::Hierarchy destination;
  SharedObjectPtr<sorvane_test::RecordingAppender> recorder;
  std::unique_ptr<receiver::LogReceiver> logReceiver;
};

TEST_F(LimitedReceiver, RefusesClientsPastTheLimitAndDropsSilentOnes) {
  AppenderPtr first(new SocketAppenderProbe("127.0.0.1", logReceiver->port(), "first"));
  AppenderPtr second(new SocketAppenderProbe("127.0.0.1", logReceiver->port(), "second"));
  first->doAppend(message("one"));
  second->doAppend(message("two"));
  // The third connects (the system accepts it), and the receiver closes it.
  Socket third("127.0.0.1", logReceiver->port());
  SocketBuffer one(1);
  // Blocks until the receiver closes the connection, so the refusal has happened before the test
  // goes on.
  EXPECT_FALSE(third.read(one));
  // The first two said nothing for longer than the idle time-out.
  logReceiver->waitForFinishedSessions(2);
  std::vector<std::string> notices = reports();
  // The first two fall silent almost together, so their time-outs may be reported in either order.
  // A timed-out client gets no "disconnected" notice besides, and the refused one no "connected".
  std::sort(notices.begin(), notices.end());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "client 1 connected",
                         "client 1 silent for 2000 ms; disconnecting (--idle-timeout)",
                         "client 2 connected",
                         "client 2 silent for 2000 ms; disconnecting (--idle-timeout)",
                         "client 3 refused: 2 clients connected already (--max-clients)"}));
  std::vector<std::string> received;
  for (const auto& event : recorder->events()) {
    if (event.getLoggerName() != "receiver") received.push_back(event.getMessage());
  }
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
}

// Idle time-outs far beyond what one system wait takes in milliseconds
// (poll's int, a 32-bit long): 4294968 s is 4294968000 ms, which cut to 32
// bits is 704 ms. The client stays silent for longer than that and is still
// served.
TEST(SocketAppender, ReceiverHonoursAnIdleTimeOutBeyondOneWait) {
  sorvane::Hierarchy destination;
  SharedObjectPtr<sorvane_test::RecordingAppender> recorder(new sorvane_test::RecordingAppender);
  destination.getRoot().addAppender(sorvane::SharedAppenderPtr(recorder.get()));
  destination.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
  receiver::LogReceiver logReceiver(destination, 0, false, receiver::kMaxRecordLength, 4,
                                    std::chrono::seconds(4294968));
  ASSERT_TRUE(logReceiver.isListening());
  logReceiver.start();
  {
    AppenderPtr appender(new SocketAppenderProbe("127.0.0.1", logReceiver.port(), "quiet"));
    ASSERT_TRUE(appender->isConnected());
    // Longer than the 704 ms that a shortened time-out would allow, so a session ended too early
    // would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    appender->doAppend(message("still served"));
    appender->close();
  }
  logReceiver.waitForFinishedSessions(1);
  std::vector<std::string> seen;
  for (const auto& event : recorder->events()) seen.push_back(event.getMessage());
  // The whole sequence is compared: a time-out would put a "silent for" notice here and lose the
  // event. The session ends only because the appender closes it.
  EXPECT_EQ(seen, (std::vector<std::string>{"client 1 connected", "still served",
                                            "client 1 disconnected"}));
}

}  // namespace
