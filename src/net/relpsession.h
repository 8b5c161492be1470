// The client side of one RELP session (rsyslog's Reliable Event Logging
// Protocol, as imrelp speaks it) over a ByteStream: the frames, the
// transaction numbers and the answers to them. It carries opaque messages
// and knows nothing of events; what to do about a broken session (reconnect,
// send again) is its owner's business.
#ifndef SORVANE_SRC_NET_RELPSESSION_H
#define SORVANE_SRC_NET_RELPSESSION_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/bytestream.h"

namespace sorvane {
namespace net {

// Thread-compatible: one thread drives a session.
class RelpSession {
 public:
  // The collector's answer to one syslog command.
  struct Answer {
    bool accepted;     // "200"
    std::string text;  // the answer's data when not accepted: code and text
  };

  explicit RelpSession(std::unique_ptr<ByteStream> stream);
  RelpSession(const RelpSession&) = delete;
  RelpSession& operator=(const RelpSession&) = delete;

  // Connects (waiting at most connectTimeout) and opens the session: the
  // offer, then the collector's "200" within answerTimeout. False, with the
  // reason in *error, otherwise; the connection is then closed.
  bool open(const std::string& host, int port, long connectTimeout, long answerTimeout,
            std::string* error);
  bool isOpen() const { return open_; }

  // Frames one syslog command carrying message (sent by the next transmit).
  void addSyslog(const char* message, std::size_t size);
  // Sends what addSyslog framed. False, with *error, when the stream failed;
  // the session is then broken (closed).
  bool transmit(std::string* error);

  // Reads what the collector sent within timeout and appends the answers
  // that complete, in the order the commands were sent, to *answers. False,
  // with *error, when the session broke: the collector closed it
  // (serverclose or a closed stream), answered a transaction that is not
  // waiting, or sent something that is no frame. The commands still
  // waiting are then unanswered: they must be sent again on a new session.
  bool receive(long timeout, std::vector<Answer>* answers, std::string* error);

  // Whether the last break was the collector's doing (a serverclose, an
  // answer out of turn, bytes that are no frame) rather than a failed
  // connection.
  bool peerMisbehaved() const { return misbehaved_; }

  // Commands sent (or framed) and not answered yet.
  std::size_t unanswered() const { return waiting_.size(); }

  // Ends the session politely: "close", then waits up to timeout for the
  // collector's answer. Unanswered commands stay unanswered.
  void close(long timeout);
  // Drops the connection at once.
  void abandon();

  // The largest transaction number; the next one after it is 1.
  static const unsigned long kMaxTransaction = 999999999ul;

 private:
  struct Waiting {
    unsigned long transaction;
    bool answered;
    Answer answer;
  };
  unsigned long nextTransaction();
  void frame(unsigned long transaction, const char* command, const char* data, std::size_t size);
  // Parses complete frames out of input_; false (with *error) on a bad one.
  bool parse(std::vector<Answer>* answers, std::string* error);
  bool answer(unsigned long transaction, const std::string& data, std::string* error);

  std::unique_ptr<ByteStream> stream_;
  bool open_ = false;
  unsigned long last_ = 0;  // the last transaction number used
  std::deque<Waiting> waiting_;
  std::string output_;
  std::string input_;
  // While opening: the open command's answer.
  bool opening_ = false;
  bool openAnswered_ = false;
  std::string openAnswer_;
  bool closing_ = false;
  bool misbehaved_ = false;
};

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_RELPSESSION_H
