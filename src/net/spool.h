// The spool: a queue of byte records kept in files in one folder, so that
// what was stored survives the end of the process (a kill -9 included, as
// every record is written to the system with one write call before push
// returns) and is delivered by the next process that opens the folder.
//
// The folder holds numbered segment files ("0000000000000001.spool" ...),
// written one after the other and deleted once every record in them has
// been released; "head", the position of the oldest record not released;
// and "lock", held by the process that uses the folder. Each record is a
// 16-byte header (a marker, the length, a checksum of the data, a checksum
// of the header) and the data, so that a record torn by a crash or damaged
// on disk is recognised, skipped and reported, and the records after it
// are kept.
#ifndef SORVANE_SRC_NET_SPOOL_H
#define SORVANE_SRC_NET_SPOOL_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/recordqueue.h"

namespace sorvane {
namespace platform {
struct RecordFile;
}
namespace net {

// Not thread-safe, as every RecordQueue: the owner locks.
class Spool : public RecordQueue {
 public:
  // Opens the folder (created when missing), takes its lock and reads what
  // an earlier process left, which comes first. What it found wrong (torn
  // or damaged records, stray or empty files) is appended to *reports, one
  // sentence each. Null, with the reason in *error, when the folder cannot
  // be used: another process (or another spool of this one) holds it, or
  // it cannot be created or read. maxBytes bounds the folder's segment
  // files together; with sync, sync() forces written records to the device.
  static std::unique_ptr<Spool> open(const std::string& folder, long long maxBytes, bool sync,
                                     std::vector<std::string>* reports, std::string* error);
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  PushResult push(const char* data, std::size_t size) override;
  bool take(std::string* out) override;
  void release(std::size_t count) override;
  std::size_t size() const override { return count_; }
  std::size_t untaken() const override { return untaken_; }
  void sync() override;

  // The bytes the segment files take now.
  long long bytes() const { return bytes_; }
  const std::string& folder() const { return folder_; }

  // The size of a record's header, for tests that damage files.
  static const std::size_t kHeaderSize = 16;

 private:
  struct Segment {
    unsigned long long number;
    long long size;
    platform::RecordFile* file;
  };
  struct Position {
    unsigned long long segment;
    long long offset;
  };
  enum class Read { Record, End };

  Spool(const std::string& folder, long long maxBytes, bool sync);
  bool load(std::vector<std::string>* reports, std::string* error);
  Segment* find(unsigned long long number);
  std::string pathOf(unsigned long long number) const;
  // Reads the record at *at into *out (when out is not null) and moves *at
  // past it, over damaged bytes too (their count added to *skipped, with
  // the segment of the first in *where); End when no record follows.
  Read read(Position* at, std::string* out, long long* skipped, unsigned long long* where);
  long readBytes(Segment& segment, long long offset, char* data, std::size_t size);
  void writeHead();
  bool newSegment();

  std::string folder_;
  long long maxBytes_;
  long long segmentLimit_;
  bool sync_;
  bool unsynced_ = false;
  platform::RecordFile* lock_ = nullptr;
  platform::RecordFile* headFile_ = nullptr;
  std::deque<Segment> segments_;  // oldest first; the last is written to
  Position head_{0, 0};           // the oldest record held
  Position next_{0, 0};           // the oldest record not taken
  std::deque<Position> takenEnds_;
  std::size_t count_ = 0;
  std::size_t untaken_ = 0;
  long long bytes_ = 0;
  std::string record_;  // reused by push

  // The last block read, by segment and offset.
  std::string cache_;
  unsigned long long cacheSegment_ = 0;
  long long cacheOffset_ = -1;
};

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_SPOOL_H
