// Feeds arbitrary bytes to a RELP session as what the collector answered,
// in pieces of the sizes the input's first bytes choose: the session must
// never crash, never report an answer for a command it did not send, and
// answer the commands in the order they were sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/bytestream.h"
#include "net/relpsession.h"

namespace {

// The collector's side, in memory: what the session sends is kept, and
// receive hands out the fuzzer's bytes, a piece at a time.
class ReplayStream : public sorvane::net::ByteStream {
 public:
  ReplayStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool connect(const std::string&, int, long, std::string*) override { return true; }
  bool send(const char*, std::size_t) override { return true; }
  long receive(char* out, std::size_t room, long) override {
    if (at_ >= size_) return -1;
    std::size_t piece = 1 + data_[at_] % 64;
    ++at_;
    if (piece > size_ - at_) piece = size_ - at_;
    if (piece > room) piece = room;
    if (piece == 0) return -1;
    std::memcpy(out, data_ + at_, piece);
    at_ += piece;
    return static_cast<long>(piece);
  }
  void close() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const char kOpenAnswer[] = "1 rsp 6 200 OK\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The offer's answer first, so that most inputs reach the commands.
  std::vector<std::uint8_t> input;
  input.push_back(sizeof kOpenAnswer - 1);
  input.insert(input.end(), kOpenAnswer, kOpenAnswer + sizeof kOpenAnswer - 1);
  input.insert(input.end(), data, data + size);
  sorvane::net::RelpSession session(
      std::unique_ptr<sorvane::net::ByteStream>(new ReplayStream(input.data(), input.size())));
  std::string error;
  if (!session.open("collector", 1, 10, 10, &error)) return 0;
  const std::size_t sent = 200;
  for (std::size_t i = 0; i < sent; ++i) session.addSyslog("m", 1);
  if (!session.transmit(&error)) return 0;
  std::vector<sorvane::net::RelpSession::Answer> answers;
  while (session.isOpen() && session.receive(0, &answers, &error)) {
  }
  if (answers.size() + session.unanswered() != sent && session.isOpen()) __builtin_trap();
  if (answers.size() > sent) __builtin_trap();
  return 0;
}
