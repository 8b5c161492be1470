// Test helpers for socket buffers: their bytes, and buffers made of bytes.
#ifndef SORVANE_TESTS_SOCKET_SUPPORT_H
#define SORVANE_TESTS_SOCKET_SUPPORT_H

#include <cstring>
#include <vector>

#include <sorvane/helpers/socketbuffer.h>

namespace sorvane_test {

typedef std::vector<unsigned char> Bytes;

// The bytes a buffer holds.
inline Bytes contents(const sorvane::helpers::SocketBuffer& b) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(b.getBuffer());
  return Bytes(data, data + b.getSize());
}

// A buffer of exactly these bytes, as a socket would have filled it.
inline sorvane::helpers::SocketBuffer filled(const Bytes& bytes) {
  sorvane::helpers::SocketBuffer b(bytes.size());
  if (!bytes.empty()) std::memcpy(b.getBuffer(), bytes.data(), bytes.size());
  b.setSize(bytes.size());
  return b;
}

}  // namespace sorvane_test

#endif  // SORVANE_TESTS_SOCKET_SUPPORT_H
