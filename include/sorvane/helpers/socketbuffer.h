/// @file
/// SocketBuffer: the fixed-capacity byte buffer in which network messages are
/// built and taken apart.
#ifndef SORVANE_HELPERS_SOCKETBUFFER_H
#define SORVANE_HELPERS_SOCKETBUFFER_H

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>

#include <cstddef>
#include <string>

namespace sorvane {
namespace helpers {

/// A byte array of a capacity fixed at construction (the maximum size), with
/// a cursor (the position) and a count of meaningful bytes (the size). The
/// append operations write at the position in the wire encodings of the
/// library's messages: single bytes, 16- and 32-bit integers in network byte
/// order (most significant byte first; signed values travel as their two's
/// complement bits) and strings as a 4-byte count followed by the bytes. The
/// read operations take the same encodings apart again.
///
/// A buffer never grows and never throws on overflow: a write that does not
/// fit, or a read that would cross the end of the array, is refused with an
/// error through the diagnostic channel and changes nothing; a refused read
/// yields 0 or the empty string. Reads are bounded by the maximum size (a
/// buffer is read after a socket filled all of it), so whatever the bytes
/// say, nothing outside the array is ever read.
///
/// Ownership of the array moves on copy: the copy constructor and the
/// assignment take over the other buffer's array and counters and leave it
/// empty (maximum size 0, no array), although they take a const reference.
/// There is never more than one owner of an array.
///
/// Thread-compatible: a buffer belongs to one thread at a time.
class SORVANE_EXPORT SocketBuffer : public LogLogUser {
 public:
  /// An array of maxsize bytes (contents undefined); size and position 0.
  explicit SocketBuffer(std::size_t maxsize);
  /// Takes over other's array and counters; other is left empty.
  SocketBuffer(const SocketBuffer& other);
  /// Unless other is this buffer: releases the own array and takes over
  /// other's, leaving other empty.
  SocketBuffer& operator=(const SocketBuffer& other);
  ~SocketBuffer() override;

  /// The array, maxsize bytes; null once the array has moved away.
  char* getBuffer() const { return buffer; }
  /// The size of the array.
  std::size_t getMaxSize() const { return maxsize; }
  /// The count of meaningful bytes: written by the append functions or set by setSize.
  std::size_t getSize() const { return size; }
  /// Where the next read starts.
  std::size_t getPos() const { return pos; }
  /// Sets the count of meaningful bytes (after a socket filled the array).
  /// A value above the maximum size is taken as the maximum size, so that
  /// what is sent from the buffer always lies inside the array.
  void setSize(std::size_t s);

  ///@{
  /// Reads one value in network byte order (big-endian) at the read position and moves past
  /// it; a read past the meaningful bytes is reported and gives 0.
  unsigned char readByte();
  unsigned short readShort();
  unsigned int readInt();
  ///@}
  /// Reads a count and then that many characters of sizeOfChar bytes each:
  /// 1 is one byte per character; 2 is a big-endian 16-bit value per
  /// character, of which those below 256 become that character and all
  /// others a blank. A count that reaches beyond the end is reported and cut
  /// to what the array holds. Any other character size is reported and gives
  /// the empty string (the count has then been consumed).
  std::string readString(unsigned char sizeOfChar);

  ///@{
  /// Appends one value in network byte order (big-endian); a value that does not fit in the
  /// array is reported and dropped.
  void appendByte(unsigned char val);
  void appendShort(unsigned short val);
  void appendInt(unsigned int val);
  ///@}
  /// The same 4-byte encoding as appendInt (values above 32 bits lose their
  /// high bits), with an error text of its own.
  void appendSize_t(std::size_t val);
  /// The byte count of str, then its bytes, or nothing at all when the two do
  /// not fit together.
  void appendString(const std::string& str);
  /// The first getSize() bytes of other's array.
  void appendBuffer(const SocketBuffer& other);

 private:
  /// Whether count more bytes fit at the position.
  bool fits(std::size_t count) const { return count <= maxsize - pos; }
  void takeOver(const SocketBuffer& other);
  void release();

  /// mutable because a copy empties its const source.
  mutable std::size_t maxsize;
  mutable std::size_t size;
  mutable std::size_t pos;
  mutable char* buffer;  ///< owned; maxsize bytes
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_SOCKETBUFFER_H
