// A queue of byte records between the threads that produce messages and
// the one thread that delivers them: records are taken for sending in
// order, and leave the queue only when released (acknowledged), so that a
// record taken but never acknowledged is still there to be sent again after
// a restart of the program (for the spool) or of the connection.
#ifndef SORVANE_SRC_NET_RECORDQUEUE_H
#define SORVANE_SRC_NET_RECORDQUEUE_H

#include <cstddef>
#include <deque>
#include <string>

namespace sorvane {
namespace net {

// Not thread-safe: the owner guards every call with one lock.
class RecordQueue {
 public:
  enum class PushResult { Stored, Full, Failed };

  virtual ~RecordQueue() = default;

  // Stores one record at the end; Full (nothing stored) when it would go
  // past the limit, Failed when it could not be stored.
  virtual PushResult push(const char* data, std::size_t size) = 0;
  // Copies the oldest record not taken yet into *out and marks it taken;
  // false when every record is taken.
  virtual bool take(std::string* out) = 0;
  // Removes the count oldest taken records, which have been delivered.
  virtual void release(std::size_t count) = 0;
  // The records held, taken or not.
  virtual std::size_t size() const = 0;
  // The records not taken yet.
  virtual std::size_t untaken() const = 0;
  // Called once per batch of takes: where records are kept on disk, makes
  // what was written so far durable if the owner asked for that.
  virtual void sync() {}
};

// The queue in memory, bounded by a number of records.
class MemoryQueue : public RecordQueue {
 public:
  explicit MemoryQueue(std::size_t capacity) : capacity_(capacity) {}

  PushResult push(const char* data, std::size_t size) override {
    if (records_.size() >= capacity_) return PushResult::Full;
    records_.emplace_back(data, size);
    return PushResult::Stored;
  }
  bool take(std::string* out) override {
    if (taken_ >= records_.size()) return false;
    *out = records_[taken_++];
    return true;
  }
  void release(std::size_t count) override {
    if (count > taken_) count = taken_;
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count));
    taken_ -= count;
  }
  std::size_t size() const override { return records_.size(); }
  std::size_t untaken() const override { return records_.size() - taken_; }

 private:
  std::size_t capacity_;
  std::deque<std::string> records_;
  std::size_t taken_ = 0;
};

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_RECORDQUEUE_H
