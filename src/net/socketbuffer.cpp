/*
 * Builds and parses binary messages in one fixed-size byte buffer, with numbers in big-endian
 * order and strings as a four-byte count followed by their characters. Reads and appends share the
 * position pos, which moves past each value; an append also makes size equal to pos. What would
 * cross the capacity is logged and refused, except that readString shortens an overlong string.
 * Copying moves the memory to the new owner and leaves the source empty.
 */
#include <sorvane/helpers/socketbuffer.h>

#include <cstdint>
#include <cstring>

namespace sorvane {
namespace helpers {

SocketBuffer::SocketBuffer(std::size_t capacity)
    : maxsize(capacity), size(0), pos(0), buffer(new char[capacity]) {}

SocketBuffer::SocketBuffer(const SocketBuffer& other)
    : LogLogUser(other), maxsize(0), size(0), pos(0), buffer(nullptr) {
  takeOver(other);
}

// The test for self-assignment comes first because release would free the memory that takeOver is
// about to take.
SocketBuffer& SocketBuffer::operator=(const SocketBuffer& other) {
  if (this == &other) return *this;
  LogLogUser::operator=(other);
  release();
  takeOver(other);
  return *this;
}

SocketBuffer::~SocketBuffer() { release(); }

// The source is changed through a const reference: it must lose its pointer, or both destructors
// would delete the same memory. Its capacity becomes 0, so later fixed-width reads from it are
// refused.
void SocketBuffer::takeOver(const SocketBuffer& other) {
  maxsize = other.maxsize;
  size = other.size;
  pos = other.pos;
  buffer = other.buffer;
  other.maxsize = 0;
  other.size = 0;
  other.pos = 0;
  other.buffer = nullptr;
}

void SocketBuffer::release() {
  delete[] buffer;
  buffer = nullptr;
  maxsize = 0;
  size = 0;
  pos = 0;
}

void SocketBuffer::setSize(std::size_t s) { size = s > maxsize ? maxsize : s; }

namespace {

// The shared bounds check of the fixed-width reads: position at or past the
// end, or a value that would cross it.
bool readable(const SocketBuffer& b, std::size_t count, LogLog& log, const char* operation) {
  // The limit is the capacity, not size. With capacity 8 and pos 6, a four-byte read fails, since
  // 4 is more than the 2 left; testing pos first keeps that subtraction from wrapping below zero.
  if (b.getPos() >= b.getMaxSize()) {
    log.error(std::string("SocketBuffer::") + operation + "()- end of buffer reached");
    return false;
  }
  if (count > b.getMaxSize() - b.getPos()) {
    log.error(std::string("SocketBuffer::") + operation +
              "()- Attempt to read beyond end of buffer");
    return false;
  }
  return true;
}

}  // namespace

unsigned char SocketBuffer::readByte() {
  if (!readable(*this, 1, getLogLog(), "readByte")) return 0;
  const unsigned char value = static_cast<unsigned char>(buffer[pos]);
  pos += 1;
  return value;
}

unsigned short SocketBuffer::readShort() {
  if (!readable(*this, 2, getLogLog(), "readShort")) return 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer + pos);
  const unsigned short value = static_cast<unsigned short>((bytes[0] << 8) | bytes[1]);
  pos += 2;
  return value;
}

unsigned int SocketBuffer::readInt() {
  if (!readable(*this, 4, getLogLog(), "readInt")) return 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer + pos);
  const unsigned int value =
      (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
      (static_cast<unsigned int>(bytes[2]) << 8) | static_cast<unsigned int>(bytes[3]);
  pos += 4;
  return value;
}

std::string SocketBuffer::readString(unsigned char sizeOfChar) {
  // A count that cannot be read comes back as 0, so the caller gets an empty string just as for
  // one stored with length 0; only the log tells them apart.
  std::size_t count = readInt();
  if (count == 0) return std::string();
  if (pos >= maxsize) {
    getLogLog().error("SocketBuffer::readString()- end of buffer reached");
    return std::string();
  }
  // In 64 bits: a 32-bit count times the character size cannot wrap there.
  const std::uint64_t wanted = static_cast<std::uint64_t>(count) * sizeOfChar;
  // A sizeOfChar of 0 makes wanted 0, so it does not get to the division below.
  if (wanted > static_cast<std::uint64_t>(maxsize - pos)) {
    getLogLog().error("SocketBuffer::readString()- Attempt to read beyond end of buffer");
    count = (maxsize - pos - 1) / sizeOfChar;
  }

  if (sizeOfChar == 1) {
    std::string result(buffer + pos, count);
    pos += count;
    return result;
  }
  if (sizeOfChar == 2) {
    std::string result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned short character = readShort();
      // One byte per character leaves room for codes up to 255: 0x00E9 becomes the byte 0xE9,
      // while 0x20AC becomes a space.
      result += character < 256 ? static_cast<char>(character) : ' ';
    }
    return result;
  }
  getLogLog().error("SocketBuffer::readString()- Invalid sizeOfChar!!!!");
  return std::string();
}

void SocketBuffer::appendByte(unsigned char val) {
  if (!fits(1)) {
    getLogLog().error("SocketBuffer::appendByte()- Attempt to write beyond end of buffer");
    return;
  }
  buffer[pos] = static_cast<char>(val);
  pos += 1;
  size = pos;
}

void SocketBuffer::appendShort(unsigned short val) {
  if (!fits(2)) {
    getLogLog().error("SocketBuffer::appendShort()- Attempt to write beyond end of buffer");
    return;
  }
  buffer[pos] = static_cast<char>((val >> 8) & 0xFF);
  buffer[pos + 1] = static_cast<char>(val & 0xFF);
  pos += 2;
  size = pos;
}

namespace {

void writeBigEndian32(char* out, std::uint32_t val) {
  out[0] = static_cast<char>((val >> 24) & 0xFF);
  out[1] = static_cast<char>((val >> 16) & 0xFF);
  out[2] = static_cast<char>((val >> 8) & 0xFF);
  out[3] = static_cast<char>(val & 0xFF);
}

}  // namespace

void SocketBuffer::appendInt(unsigned int val) {
  if (!fits(4)) {
    getLogLog().error("SocketBuffer::appendInt()- Attempt to write beyond end of buffer");
    return;
  }
  writeBigEndian32(buffer + pos, static_cast<std::uint32_t>(val));
  pos += 4;
  size = pos;
}

// Puts four bytes whatever the width of size_t, so that readInt can read the count back.
void SocketBuffer::appendSize_t(std::size_t val) {
  if (!fits(4)) {
    getLogLog().error("SocketBuffer::appendInt(size_t)- Attempt to write beyond end of buffer");
    return;
  }
  writeBigEndian32(buffer + pos, static_cast<std::uint32_t>(val));
  pos += 4;
  size = pos;
}

void SocketBuffer::appendString(const std::string& str) {
  const std::size_t length = str.size();
  // Both parts are checked before the first byte goes in, so no count is left without its text.
  // The first test guards the second: with 2 bytes left, 2 - 4 would wrap to a huge number. The
  // string "abc" takes 7 bytes: 00 00 00 03 61 62 63.
  if (maxsize - pos < 4 || length > maxsize - pos - 4) {
    getLogLog().error("SocketBuffer::appendString()- Attempt to write beyond end of buffer");
    return;
  }
  appendSize_t(length);
  if (length > 0) std::memcpy(buffer + pos, str.data(), length);
  pos += length;
  size = pos;
}

void SocketBuffer::appendBuffer(const SocketBuffer& other) {
  // Takes the other buffer's first size bytes, wherever its own pos stands, and leaves it as it
  // was.
  const std::size_t length = other.getSize();
  if (!fits(length)) {
    getLogLog().error("SocketBuffer::appendBuffer()- Attempt to write beyond end of buffer");
    return;
  }
  if (length > 0) std::memcpy(buffer + pos, other.getBuffer(), length);
  pos += length;
  size = pos;
}

}  // namespace helpers
}  // namespace sorvane
