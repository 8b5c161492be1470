// Opens a spool folder whose segment file holds arbitrary bytes (and, when
// the input is long enough, whose head file holds its first 24): opening
// reports what it finds wrong and never crashes, every record it then
// hands out is one the input holds whole, and what is pushed afterwards
// comes out after them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/spool.h"

namespace {

std::string folder() {
  static const std::string path = [] {
    char name[] = "/tmp/sorvane-fuzz-spool-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made != nullptr ? made : "/tmp/sorvane-fuzz-spool");
  }();
  return path;
}

void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = folder();
  std::remove((dir + "/head").c_str());
  std::remove((dir + "/0000000000000002.spool").c_str());
  std::size_t headBytes = size >= 24 && (data[0] & 1) != 0 ? 24 : 0;
  if (headBytes > 0) write(dir + "/head", data, headBytes);
  write(dir + "/0000000000000001.spool", data + headBytes, size - headBytes);
  std::vector<std::string> reports;
  std::string error;
  std::unique_ptr<sorvane::net::Spool> spool =
      sorvane::net::Spool::open(dir, 1 << 20, false, &reports, &error);
  if (!spool) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string record;
  std::size_t taken = 0;
  while (spool->take(&record)) {
    if (input.find(record) == std::string::npos) __builtin_trap();
    ++taken;
  }
  spool->release(taken);
  if (spool->push("after", 5) != sorvane::net::RecordQueue::PushResult::Stored) return 0;
  if (!spool->take(&record) || record != "after") __builtin_trap();
  spool->release(1);
  return 0;
}
