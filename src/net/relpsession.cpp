/*
 * Speaks the client side of RELP over a ByteStream: commands are framed into output_, sent
 * together by transmit(), and the answers that receive() reads are matched by transaction number
 * against waiting_. open() has to succeed first, since it resets the state and gets the offer
 * accepted; the caller then adds records, transmits and receives in turn. A transport or protocol
 * failure closes the connection, and only another open() makes the session usable again. Nothing
 * here locks, so one thread must own the session.
 */
#include "net/relpsession.h"

#include <sorvane/config.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace sorvane {
namespace net {

namespace {

// An answer longer than this is no answer imrelp gives: the stream is out
// of step.
const std::size_t kMaxAnswerData = 64 * 1024;
const std::size_t kMaxCommand = 32;
// Nine digits give at most 999999999, which fits 32 unsigned bits, so an accepted number cannot
// have wrapped while it was built. The digit loops take a tenth digit only to reject the frame.
const std::size_t kMaxDigits = 9;

// The session offer: the protocol version, who speaks it, and the one
// command this client uses.
std::string offer() {
  return std::string("relp_version=0\nrelp_software=sorvane,") + getVersionString() +
         ",sorvane C++ logging library\ncommands=syslog";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The answer's first line, for a report.
std::string firstLine(const std::string& data) {
  const std::string::size_type end = data.find('\n');
  return end == std::string::npos ? data : data.substr(0, end);
}

// The code must be 200 and end there: "200", "200 OK" and "200\nOK" pass, while "2001", "20" and
// empty data do not.
bool accepts(const std::string& data) {
  return data.compare(0, 3, "200") == 0 && (data.size() == 3 || data[3] == ' ' || data[3] == '\n');
}

}  // namespace

RelpSession::RelpSession(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}

unsigned long RelpSession::nextTransaction() {
  last_ = last_ >= kMaxTransaction ? 1 : last_ + 1;
  return last_;
}

// Appends one frame to output_ without sending it: transaction 2, "syslog" and the data "hi" give
// "2 syslog 2 hi\n". Without data the space after the length is left out too, as in "3 close 0\n".
// The length counts bytes, so a message may itself contain newlines.
void RelpSession::frame(unsigned long transaction, const char* command, const char* data,
                        std::size_t size) {
  char head[48];
  const int length = std::snprintf(head, sizeof head, "%lu %s %lu", transaction, command,
                                   static_cast<unsigned long>(size));
  output_.append(head, static_cast<std::size_t>(length));
  if (size > 0) {
    output_ += ' ';
    output_.append(data, size);
  }
  output_ += '\n';
}

bool RelpSession::open(const std::string& host, int port, long connectTimeout, long answerTimeout,
                       std::string* error) {
  abandon();
  waiting_.clear();
  output_.clear();
  input_.clear();
  // Makes the offer transaction 1, the number answer() expects while opening_ is set.
  last_ = 0;
  closing_ = false;
  misbehaved_ = false;
  if (!stream_->connect(host, port, connectTimeout, error)) return false;
  open_ = true;
  opening_ = true;
  openAnswered_ = false;
  const std::string text = offer();
  frame(nextTransaction(), "open", text.data(), text.size());
  if (!transmit(error)) {
    opening_ = false;
    return false;
  }
  // One deadline covers the whole wait, so an answer trickling in piece by piece cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerTimeout);
  std::vector<Answer> none;
  while (!openAnswered_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      *error = "the collector did not answer the session's offer";
      opening_ = false;
      abandon();
      return false;
    }
    if (!receive(left, &none, error)) {
      opening_ = false;
      return false;
    }
  }
  opening_ = false;
  if (!accepts(openAnswer_)) {
    *error = "the collector refused the session: " + firstLine(openAnswer_);
    misbehaved_ = true;
    abandon();
    return false;
  }
  return true;
}

void RelpSession::addSyslog(const char* message, std::size_t size) {
  const unsigned long transaction = nextTransaction();
  frame(transaction, "syslog", message, size);
  // Kept in sending order, which lets the caller match answers to its records by position alone.
  waiting_.push_back(Waiting{transaction, false, Answer{false, std::string()}});
}

bool RelpSession::transmit(std::string* error) {
  if (output_.empty()) return true;
  if (!open_ || !stream_->send(output_.data(), output_.size())) {
    // Unsent frames are dropped here, and their records have to be added again after the next
    // open().
    output_.clear();
    *error = "the connection to the collector failed";
    abandon();
    return false;
  }
  output_.clear();
  return true;
}

bool RelpSession::receive(long timeout, std::vector<Answer>* answers, std::string* error) {
  if (!open_) {
    *error = "the session is closed";
    return false;
  }
  char buffer[16 * 1024];
  const long got = stream_->receive(buffer, sizeof buffer, timeout);
  if (got < 0) {
    *error = "the collector closed the connection";
    abandon();
    return false;
  }
  // A time-out is no failure: the session stays open and no answers are added.
  if (got == 0) return true;
  input_.append(buffer, static_cast<std::size_t>(got));
  if (!parse(answers, error)) {
    // Set for whatever parse() rejects, a serverclose included, but not when the connection merely
    // ended.
    misbehaved_ = true;
    abandon();
    return false;
  }
  return true;
}

bool RelpSession::parse(std::vector<Answer>* answers, std::string* error) {
  std::size_t at = 0;
  const auto malformed = [&] {
    *error =
        "the collector sent something that is no RELP frame: \"" + input_.substr(at, 40) + "\"";
    return false;
  };
  for (;;) {
    std::size_t p = at;
    const std::size_t end = input_.size();
    // TXNR
    unsigned long transaction = 0;
    std::size_t digits = 0;
    while (p < end && isDigit(input_[p]) && digits <= kMaxDigits) {
      transaction = transaction * 10 + static_cast<unsigned long>(input_[p] - '0');
      ++p;
      ++digits;
    }
    if (digits > kMaxDigits) return malformed();
    // The number may go on in the next read: "12" could be the start of "123". Leaving the loop
    // keeps the bytes from at onwards, and the frame is parsed again from its start.
    if (p == end) break;  // incomplete
    if (digits == 0 || input_[p] != ' ') return malformed();
    ++p;
    // COMMAND
    const std::size_t commandStart = p;
    while (p < end && input_[p] >= 'a' && input_[p] <= 'z' && p - commandStart <= kMaxCommand) ++p;
    if (p - commandStart > kMaxCommand) return malformed();
    if (p == end) break;
    if (p == commandStart || input_[p] != ' ') return malformed();
    const std::string command = input_.substr(commandStart, p - commandStart);
    ++p;
    // DATALEN
    std::size_t length = 0;
    digits = 0;
    while (p < end && isDigit(input_[p]) && digits <= kMaxDigits) {
      length = length * 10 + static_cast<std::size_t>(input_[p] - '0');
      ++p;
      ++digits;
    }
    if (digits > kMaxDigits || length > kMaxAnswerData) return malformed();
    if (p == end) break;
    if (digits == 0) return malformed();
    std::string data;
    if (length > 0) {
      if (input_[p] != ' ') return malformed();
      ++p;
      // Waits for the data and its closing newline together; the extra 1 is that newline.
      if (end - p < length + 1) break;
      data = input_.substr(p, length);
      p += length;
    }
    if (p == end) break;
    if (input_[p] != '\n') return malformed();
    ++p;
    at = p;
    if (command == "rsp") {
      if (!answer(transaction, data, error)) return false;
    } else if (command == "serverclose") {
      *error = "the collector closed the session (serverclose" +
               (data.empty() ? std::string() : ": " + firstLine(data)) + ")";
      return false;
    } else {
      *error = "the collector sent an unexpected command \"" + command + "\"";
      return false;
    }
  }
  input_.erase(0, at);
  // Answers may arrive out of order but are handed over in sending order. With 2, 3 and 4 waiting,
  // an answer to 3 is held back until 2 is answered, then both go out.
  while (!waiting_.empty() && waiting_.front().answered) {
    answers->push_back(std::move(waiting_.front().answer));
    waiting_.pop_front();
  }
  return true;
}

bool RelpSession::answer(unsigned long transaction, const std::string& data, std::string* error) {
  if (opening_ && transaction == 1 && !openAnswered_) {
    openAnswered_ = true;
    openAnswer_ = data;
    return true;
  }
  // The close command has no entry in waiting_, so its answer is accepted here instead of failing
  // as unknown.
  if (closing_ && transaction == last_) return true;
  for (Waiting& w : waiting_) {
    // A second answer to the same transaction finds no match and ends the session as an error.
    if (w.transaction == transaction && !w.answered) {
      w.answered = true;
      w.answer.accepted = accepts(data);
      if (!w.answer.accepted) w.answer.text = firstLine(data);
      return true;
    }
  }
  *error = "the collector answered transaction " + std::to_string(transaction) +
           ", which is not waiting for an answer";
  return false;
}

void RelpSession::close(long timeout) {
  if (!open_) return;
  std::string ignored;
  closing_ = true;
  frame(nextTransaction(), "close", nullptr, 0);
  if (transmit(&ignored)) {
    // The collector answers and then closes the connection; until then
    // answers to earlier commands still count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::vector<Answer> late;
    // Ends early once the peer hangs up, because receive() then fails; the short waits keep any
    // overrun of the deadline to about 50 milliseconds.
    while (open_ && std::chrono::steady_clock::now() < deadline) {
      if (!receive(50, &late, &ignored)) break;
    }
  }
  closing_ = false;
  abandon();
}

// Can be called repeatedly, as the stream is closed only while open_ is set. Entries in waiting_
// stay until the next open() clears them.
void RelpSession::abandon() {
  if (open_) stream_->close();
  open_ = false;
}

}  // namespace net
}  // namespace sorvane
