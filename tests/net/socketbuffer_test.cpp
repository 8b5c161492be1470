/*
 * Checks SocketBuffer through its public calls: the byte layout of appends, reading the same bytes
 * back, the refusal of anything that crosses the array's end, and copies that hand the array over.
 * Most tests run a table of cases, each with its own fresh buffer, and compare bytes, position and
 * size afterwards. Input for reads comes from filled, which sets the size but leaves the position
 * at 0, so reading starts at the first byte. Refusals are seen by running the call under capture
 * and comparing the whole error text, so a missing, extra or differently worded report fails the
 * test.
 */
#include <gtest/gtest.h>
#include <sorvane/helpers/socketbuffer.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "socket_support.h"
#include "testing_support.h"

using sorvane::helpers::SocketBuffer;
using sorvane_test::Bytes;
using sorvane_test::capture;
using sorvane_test::contents;
using sorvane_test::filled;

namespace {

// Builds the complete line, prefix and newline included, because the tests compare captured output
// for equality and not for a substring.
std::string errorLine(const std::string& text) { return "sorvane:ERROR " + text + "\n"; }

TEST(SocketBuffer, AppendsInNetworkByteOrder) {
  struct Case {
    const char* what;
    std::function<void(SocketBuffer&)> append;
    Bytes expected;
  };
  // The strings carry a four-byte count before their characters, so "abc" takes 4 + 3 = 7 bytes
  // and the empty string still takes 4. The last case mixes widths to show that nothing is padded:
  // 1 + 2 + 5 + 4 = 12 bytes.
  const Case cases[] = {
      {"byte", [](SocketBuffer& b) { b.appendByte(0xAB); }, {0xAB}},
      {"short 258", [](SocketBuffer& b) { b.appendShort(258); }, {0x01, 0x02}},
      {"int 1", [](SocketBuffer& b) { b.appendInt(1); }, {0, 0, 0, 1}},
      {"int -1 as two's complement",
       [](SocketBuffer& b) { b.appendInt(static_cast<unsigned int>(-1)); },
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"int 20000", [](SocketBuffer& b) { b.appendInt(20000); }, {0x00, 0x00, 0x4E, 0x20}},
      {"size_t 0x01020304", [](SocketBuffer& b) { b.appendSize_t(0x01020304u); }, {1, 2, 3, 4}},
      {"string abc", [](SocketBuffer& b) { b.appendString("abc"); }, {0, 0, 0, 3, 'a', 'b', 'c'}},
      {"empty string", [](SocketBuffer& b) { b.appendString(""); }, {0, 0, 0, 0}},
      {"string with a NUL byte",
       [](SocketBuffer& b) { b.appendString(std::string("a\0b", 3)); },
       {0, 0, 0, 3, 'a', 0, 'b'}},
      {"a sequence",
       [](SocketBuffer& b) {
         b.appendByte(2);
         b.appendShort(0xFFFE);
         b.appendString("x");
         b.appendInt(7);
       },
       {2, 0xFF, 0xFE, 0, 0, 0, 1, 'x', 0, 0, 0, 7}},
  };
  for (const Case& c : cases) {
    // 64 bytes exceed the longest case, so no append here can be refused for lack of room.
    SocketBuffer b(64);
    c.append(b);
    EXPECT_EQ(contents(b), c.expected) << c.what;
    // An append moves position and size together; both end at the number of bytes written.
    EXPECT_EQ(b.getPos(), c.expected.size()) << c.what;
    EXPECT_EQ(b.getSize(), c.expected.size()) << c.what;
  }
}

TEST(SocketBuffer, ReadsWhatWasAppended) {
  SocketBuffer out(64);
  out.appendByte(0xFE);
  out.appendShort(0xBEEF);
  out.appendInt(0xDEADBEEFu);
  out.appendString("hello");
  out.appendString("");
  // The appends left the position of out behind its last byte, so the bytes go into a new buffer
  // whose position is 0 and whose capacity is exactly their number.
  SocketBuffer in = filled(contents(out));
  EXPECT_EQ(in.readByte(), 0xFE);
  EXPECT_EQ(in.readShort(), 0xBEEF);
  EXPECT_EQ(in.readInt(), 0xDEADBEEFu);
  EXPECT_EQ(in.readString(1), "hello");
  EXPECT_EQ(in.readString(1), "");
  // The capacity is 1 + 2 + 4 + 9 + 4 = 20 bytes, so reaching it shows that the reads consumed
  // just what the appends produced.
  EXPECT_EQ(in.getPos(), in.getMaxSize());

  SocketBuffer allOnes = filled({0xFF, 0xFF, 0xFF, 0xFF});
  const unsigned int value = allOnes.readInt();
  EXPECT_EQ(value, 4294967295u);
  EXPECT_EQ(static_cast<int>(value), -1);
}

// Every refused append reports its own text and leaves the buffer as it was.
TEST(SocketBuffer, RefusesAppendsThatDoNotFit) {
  struct Case {
    size_t maxSize;
    std::function<void(SocketBuffer&)> prefill;
    std::function<void(SocketBuffer&)> append;
    const char* error;
  };
  const auto nothing = [](SocketBuffer&) {};
  // Apart from the second int, which meets a full buffer, each append is one byte too long. "abc"
  // needs 7 bytes and has 6, the empty string needs 4 for its count and has 3, and the appended
  // buffer brings 4 bytes where 5 - 2 = 3 are free.
  const Case cases[] = {
      {0, nothing, [](SocketBuffer& b) { b.appendByte(1); },
       "SocketBuffer::appendByte()- Attempt to write beyond end of buffer"},
      {1, nothing, [](SocketBuffer& b) { b.appendShort(1); },
       "SocketBuffer::appendShort()- Attempt to write beyond end of buffer"},
      {4, [](SocketBuffer& b) { b.appendInt(1); }, [](SocketBuffer& b) { b.appendInt(2); },
       "SocketBuffer::appendInt()- Attempt to write beyond end of buffer"},
      {3, nothing, [](SocketBuffer& b) { b.appendSize_t(1); },
       "SocketBuffer::appendInt(size_t)- Attempt to write beyond end of buffer"},
      {6, nothing, [](SocketBuffer& b) { b.appendString("abc"); },
       "SocketBuffer::appendString()- Attempt to write beyond end of buffer"},
      {3, nothing, [](SocketBuffer& b) { b.appendString(""); },
       "SocketBuffer::appendString()- Attempt to write beyond end of buffer"},
      {5, [](SocketBuffer& b) { b.appendShort(9); },
       [](SocketBuffer& b) {
         SocketBuffer other(8);
         other.appendInt(1);
         b.appendBuffer(other);
       },
       "SocketBuffer::appendBuffer()- Attempt to write beyond end of buffer"},
  };
  for (const Case& c : cases) {
    SocketBuffer b(c.maxSize);
    c.prefill(b);
    // Taken after the prefill, so that a partly written value shows up as a difference. In the
    // "abc" case the count alone would fit in the 6 bytes, yet it must not stay behind.
    const Bytes before = contents(b);
    const auto seen = capture([&] { c.append(b); });
    EXPECT_EQ(seen.err, errorLine(c.error));
    EXPECT_EQ(contents(b), before) << c.error;
    EXPECT_EQ(b.getPos(), before.size()) << c.error;
  }
}

TEST(SocketBuffer, ARefusedAppendDoesNotStopLaterOnesThatFit) {
  SocketBuffer b(5);
  // Four of the five bytes are used now: the short needs two and is refused, while the single byte
  // still fits.
  b.appendInt(0x01020304u);
  const auto seen = capture([&] {
    b.appendShort(5);
    b.appendByte(6);
  });
  EXPECT_EQ(seen.err,
            errorLine("SocketBuffer::appendShort()- Attempt to write beyond end of buffer"));
  EXPECT_EQ(contents(b), (Bytes{1, 2, 3, 4, 6}));
}

TEST(SocketBuffer, AppendBufferCopiesTheOtherBuffersMeaningfulBytes) {
  SocketBuffer record(16);
  record.appendString("ab");
  SocketBuffer frame(32);
  // The length written is the record's size, 4 + 2 = 6, and not its capacity of 16; appendBuffer
  // then adds the same 6 bytes.
  frame.appendSize_t(record.getSize());
  frame.appendBuffer(record);
  EXPECT_EQ(contents(frame), (Bytes{0, 0, 0, 6, 0, 0, 0, 2, 'a', 'b'}));
}

// Reads never cross the end of the array: at the end and across it they
// report and yield 0, leaving the position alone.
TEST(SocketBuffer, RefusesReadsOutsideTheArray) {
  struct Case {
    Bytes bytes;
    size_t skip;  // bytes read first, to move the position
    // The result is widened to unsigned so that byte, short and int reads share one signature.
    std::function<unsigned(SocketBuffer&)> read;
    const char* error;
  };
  const auto byte = [](SocketBuffer& b) { return unsigned(b.readByte()); };
  const auto shortValue = [](SocketBuffer& b) { return unsigned(b.readShort()); };
  const auto intValue = [](SocketBuffer& b) { return b.readInt(); };
  // The message depends on what is left. With the position at the end it says that the end was
  // reached; with some bytes left but too few, as 5 - 2 = 3 for an int, it reports an attempt to
  // read beyond.
  const Case cases[] = {
      {{}, 0, byte, "SocketBuffer::readByte()- end of buffer reached"},
      {{1}, 1, byte, "SocketBuffer::readByte()- end of buffer reached"},
      {{1, 2}, 2, shortValue, "SocketBuffer::readShort()- end of buffer reached"},
      {{1}, 0, shortValue, "SocketBuffer::readShort()- Attempt to read beyond end of buffer"},
      {{1, 2, 3, 4}, 4, intValue, "SocketBuffer::readInt()- end of buffer reached"},
      {{1, 2, 3, 4, 5},
       2,
       intValue,
       "SocketBuffer::readInt()- Attempt to read beyond end of buffer"},
  };
  for (const Case& c : cases) {
    SocketBuffer b = filled(c.bytes);
    for (size_t i = 0; i < c.skip; ++i) b.readByte();
    // Starts at a value other than 0, so that the 0 expected below must come from the refused
    // read.
    unsigned value = 99;
    const auto seen = capture([&] { value = c.read(b); });
    EXPECT_EQ(seen.err, errorLine(c.error));
    EXPECT_EQ(value, 0u) << c.error;
    EXPECT_EQ(b.getPos(), c.skip) << c.error;
  }
}

TEST(SocketBuffer, ReadStringCases) {
  // The count in the bytes is in characters, not bytes, so sizeOfChar decides how far a read goes:
  // count 2 with two-byte characters ends at 4 + 2 * 2 = 8.
  struct Case {
    const char* what;
    Bytes bytes;
    unsigned char sizeOfChar;
    std::string expected;
    std::string errors;
    size_t endPos;
  };
  const std::string beyond =
      errorLine("SocketBuffer::readString()- Attempt to read beyond end of buffer");
  // A count that was read stays consumed even when the characters are refused, hence the end
  // position 4 for a bad character size. Count 9 with four bytes left gives 4 - 1 = 3 characters
  // and ends at 4 + 3 = 7. A truncated count leaves the position at 0 and yields only the report
  // of readInt, with none from readString.
  const Case cases[] = {
      {"one-byte characters", {0, 0, 0, 2, 'h', 'i'}, 1, "hi", "", 6},
      {"two-byte characters: below 256 kept, others blank",
       {0, 0, 0, 2, 0x00, 0x41, 0x01, 0x00},
       2,
       "A ",
       "",
       8},
      {"count 0", {0, 0, 0, 0, 'x'}, 1, "", "", 4},
      {"invalid character size",
       {0, 0, 0, 1, 'x', 'y', 'z'},
       3,
       "",
       errorLine("SocketBuffer::readString()- Invalid sizeOfChar!!!!"),
       4},
      {"character size 0",
       {0, 0, 0, 1, 'x'},
       0,
       "",
       errorLine("SocketBuffer::readString()- Invalid sizeOfChar!!!!"),
       4},
      {"count at the end of the buffer",
       {0, 0, 0, 5},
       1,
       "",
       errorLine("SocketBuffer::readString()- end of buffer reached"),
       4},
      {"count beyond the end: cut to what is there, less one",
       {0, 0, 0, 9, 'a', 'b', 'c', 'd'},
       1,
       "abc",
       beyond,
       7},
      {"count 0xFFFFFFFF: cut, nothing allocated for it",
       {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},
       1,
       "a",
       beyond,
       5},
      {"two-byte count beyond the end", {0, 0, 0, 4, 0, 'a', 0, 'b', 0}, 2, "ab", beyond, 8},
      {"truncated count",
       {0, 0},
       1,
       "",
       errorLine("SocketBuffer::readInt()- Attempt to read beyond end of buffer"),
       0},
  };
  for (const Case& c : cases) {
    SocketBuffer b = filled(c.bytes);
    // Preset so that an expected empty string proves that readString returned one.
    std::string value = "unset";
    const auto seen = capture([&] { value = b.readString(c.sizeOfChar); });
    EXPECT_EQ(value, c.expected) << c.what;
    EXPECT_EQ(seen.err, c.errors) << c.what;
    EXPECT_EQ(b.getPos(), c.endPos) << c.what;
  }
}

TEST(SocketBuffer, CopyAndAssignmentMoveTheArray) {
  SocketBuffer b1(16);
  b1.appendString("abc");
  // Kept to tell a handover from a copy: the new owner must hold this very address, not equal
  // bytes elsewhere.
  char* const array = b1.getBuffer();

  SocketBuffer b2(b1);
  EXPECT_EQ(b1.getMaxSize(), 0u);
  EXPECT_EQ(b1.getSize(), 0u);
  EXPECT_EQ(b1.getPos(), 0u);
  EXPECT_EQ(b1.getBuffer(), nullptr);
  EXPECT_EQ(b2.getBuffer(), array);
  EXPECT_EQ(b2.getMaxSize(), 16u);
  EXPECT_EQ(b2.getPos(), 7u);
  EXPECT_EQ(contents(b2), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));

  // Has an array of its own before the assignment, so this covers replacing one as well as taking
  // one over.
  SocketBuffer b3(4);
  b3 = b2;
  EXPECT_EQ(b3.getBuffer(), array);
  EXPECT_EQ(b3.getSize(), 7u);
  EXPECT_EQ(b2.getBuffer(), nullptr);
  EXPECT_EQ(b2.getMaxSize(), 0u);

  b3 = b3;  // self-assignment keeps the array
  EXPECT_EQ(b3.getBuffer(), array);
  EXPECT_EQ(b3.getSize(), 7u);

  // An emptied buffer refuses everything rather than touching a null array.
  const auto seen = capture([&] {
    // With a capacity of 0 both calls fail their bounds check, and their reports must appear in
    // this order.
    b1.appendByte(1);
    EXPECT_EQ(b1.readByte(), 0);
  });
  EXPECT_EQ(seen.err,
            errorLine("SocketBuffer::appendByte()- Attempt to write beyond end of buffer") +
                errorLine("SocketBuffer::readByte()- end of buffer reached"));
}

// The size is what appendBuffer and the socket write take from the array; a
// size above the capacity would make them read past it.
TEST(SocketBuffer, SetSizeStaysWithinTheArray) {
  SocketBuffer b(8);
  b.setSize(5);
  EXPECT_EQ(b.getSize(), 5u);
  EXPECT_EQ(b.getPos(), 0u);
  b.setSize(1000);
  EXPECT_EQ(b.getSize(), 8u);
  // Gives all 8 bytes a value before appendBuffer copies them, since setSize only changes the
  // count.
  std::memset(b.getBuffer(), 'z', 8);
  SocketBuffer target(64);
  target.appendBuffer(b);
  // Had the size of 1000 been kept, the append would not have fitted into 64 bytes; 8 shows the
  // capped size in use.
  EXPECT_EQ(target.getSize(), 8u);
}

}  // namespace
