/*
 * Keeps records in numbered files in a folder, so that they outlive the process, and gives them
 * out in the order they came. push appends to the last file, take reads at next_ and notes where
 * the record ended, and release moves head_ over the oldest taken records, deletes files that are
 * done and stores head_ on disk. load, which open runs first, locks the folder and rebuilds
 * positions and counts from the files, so records taken but not released come out again after a
 * restart. Checksums let read step over damage to the next sound record.
 */
#include "net/spool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace sorvane {
namespace net {

namespace {

const char kRecordMarker[4] = {'S', 'V', 'R', '1'};
const char kHeadMarker[4] = {'S', 'V', 'H', '1'};
const std::size_t kHeadSize = 24;
const char kSuffix[] = ".spool";
const std::size_t kNameDigits = 16;
const std::size_t kReadBlock = 64 * 1024;
// The largest record: no syslog message comes near it, and a length beyond
// it can only be damage.
const std::uint32_t kMaxRecord = 64u * 1024u * 1024u;

// The common reflected CRC-32. The table is filled once, on the first call: the initialiser of a
// local static runs a single time even if threads meet here, and ready exists only to trigger it.
std::uint32_t crc32(const char* data, std::size_t size) {
  static std::uint32_t table[256];
  static const bool ready = [] {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// Least significant byte first, whatever the machine's own order, so 0x01020304 is stored as 04 03
// 02 01 and the files read the same on another machine.
void put32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}
std::uint32_t get32(const char* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}
void put64(char* at, unsigned long long value) {
  put32(at, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  put32(at + 4, static_cast<std::uint32_t>(value >> 32));
}
unsigned long long get64(const char* at) {
  return static_cast<unsigned long long>(get32(at)) |
         (static_cast<unsigned long long>(get32(at + 4)) << 32);
}

// A header that is whole and consistent; its data length in *length.
bool validHeader(const char* header, std::uint32_t* length) {
  // The checksum at byte 12 covers the marker, the length and the data's checksum, so a length
  // damaged on disk is not acted on. The limit on it also bounds the memory read sets aside.
  if (std::memcmp(header, kRecordMarker, 4) != 0) return false;
  if (get32(header + 12) != crc32(header, 12)) return false;
  *length = get32(header + 4);
  return *length <= kMaxRecord;
}

// The number of a segment file's name, or false for any other name.
bool segmentNumber(const std::string& name, unsigned long long* number) {
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() != kNameDigits + suffix || name.compare(kNameDigits, suffix, kSuffix) != 0) {
    return false;
  }
  unsigned long long value = 0;
  for (std::size_t i = 0; i < kNameDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(name[i] - '0');
  }
  *number = value;
  return value > 0;
}

}  // namespace

// A maxBytes of 80 MiB gives files of 10 MiB; 1 GiB would give 128 MiB and is held at 64 MiB;
// 16000 bytes would give 2000 and is raised to 4096.
Spool::Spool(const std::string& folder, long long maxBytes, bool sync)
    : folder_(folder), maxBytes_(maxBytes), sync_(sync) {
  // Eight segments or so in a full spool, so that releasing frees space in
  // steps of an eighth, and no segment is huge.
  segmentLimit_ = std::max(4096LL, std::min(maxBytes / 8, 64LL * 1024 * 1024));
}

Spool::~Spool() {
  for (Segment& segment : segments_) platform::recordFileClose(segment.file);
  // An empty last file is not left behind: found empty at the next start,
  // a file means a process ended just after creating it.
  if (!segments_.empty() && segments_.back().size == 0) {
    platform::removeFile(pathOf(segments_.back().number));
  }
  platform::recordFileClose(headFile_);
  // Released last, so that no other process opens the folder while files are still being closed or
  // removed here.
  platform::lockFileRelease(lock_);
}

std::unique_ptr<Spool> Spool::open(const std::string& folder, long long maxBytes, bool sync,
                                   std::vector<std::string>* reports, std::string* error) {
  std::unique_ptr<Spool> spool(new Spool(folder, maxBytes, sync));
  if (!spool->load(reports, error)) return nullptr;
  return spool;
}

// Zero-padding to sixteen digits makes the order of names the order of numbers, which the sort in
// load relies on.
std::string Spool::pathOf(unsigned long long number) const {
  char name[kNameDigits + sizeof kSuffix + 1];
  std::snprintf(name, sizeof name, "%016llu%s", number, kSuffix);
  return folder_ + "/" + name;
}

Spool::Segment* Spool::find(unsigned long long number) {
  for (Segment& segment : segments_) {
    if (segment.number == number) return &segment;
  }
  return nullptr;
}

namespace {

// Creates the folder and the folders above it that are missing.
bool createFolders(const std::string& folder) {
  if (platform::isFolder(folder)) return true;
  // Starting at 1 steps over a leading slash. For /var/spool/x the loop sees /var and /var/spool,
  // and the last call makes x; a bare drive such as C: is passed over.
  for (std::string::size_type at = folder.find_first_of("/\\", 1); at != std::string::npos;
       at = folder.find_first_of("/\\", at + 1)) {
    const std::string above = folder.substr(0, at);
    if (above.empty() || above.back() == ':' || platform::isFolder(above)) continue;
    if (!platform::createFolder(above)) return false;
  }
  return platform::createFolder(folder);
}

}  // namespace

bool Spool::load(std::vector<std::string>* reports, std::string* error) {
  if (!createFolders(folder_)) {
    *error = "cannot create the spool folder " + folder_;
    return false;
  }
  // The lock comes before the files are looked at, because the steps below remove and shorten
  // files that another process might be writing.
  lock_ = platform::lockFileAcquire(folder_ + "/lock");
  if (lock_ == nullptr) {
    *error = "the spool folder " + folder_ + " is in use by another process";
    return false;
  }
  std::vector<std::string> names;
  if (!platform::listFolder(folder_, &names)) {
    *error = "cannot read the spool folder " + folder_;
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    unsigned long long number = 0;
    if (name == "lock" || name == "head") continue;
    if (!segmentNumber(name, &number)) {
      reports->push_back("SpoolDir " + folder_ + ": " + name +
                         " is no spool file; it is left alone");
      continue;
    }
    platform::RecordFile* file = platform::recordFileOpen(folder_ + "/" + name, false);
    long long size = 0;
    if (file == nullptr || !platform::recordFileSize(file, &size)) {
      platform::recordFileClose(file);
      *error = "cannot open " + folder_ + "/" + name;
      return false;
    }
    if (size == 0) {
      platform::recordFileClose(file);
      platform::removeFile(folder_ + "/" + name);
      reports->push_back("SpoolDir " + folder_ + ": the empty file " + name + " was removed");
      continue;
    }
    segments_.push_back(Segment{number, size, file});
    bytes_ += size;
  }
  headFile_ = platform::recordFileOpen(folder_ + "/head", true);
  if (headFile_ == nullptr) {
    *error = "cannot open " + folder_ + "/head";
    return false;
  }
  if (segments_.empty()) {
    if (!newSegment()) {
      *error = "cannot create a file in " + folder_;
      return false;
    }
    head_ = next_ = Position{segments_.front().number, 0};
    writeHead();
    return true;
  }

  // Where the last process stopped: a head that is missing, damaged or
  // points to no segment means starting at the oldest file (at worst, some
  // messages go out twice).
  char head[kHeadSize];
  head_ = Position{segments_.front().number, 0};
  const long got = platform::recordFileReadAt(headFile_, 0, head, kHeadSize);
  if (got == static_cast<long>(kHeadSize) && std::memcmp(head, kHeadMarker, 4) == 0 &&
      get32(head + 20) == crc32(head, 20)) {
    const Position stored{get64(head + 4), static_cast<long long>(get64(head + 12))};
    const Segment* segment = find(stored.segment);
    // A stored position counts only if its file is here and reaches that far: file 3, offset 120
    // is taken up when file 3 holds 500 bytes, but not when it holds 100; then the start of the
    // oldest file stands.
    if (segment != nullptr && stored.offset <= segment->size) {
      head_ = stored;
    } else if (stored.segment > segments_.back().number) {
      reports->push_back("SpoolDir " + folder_ +
                         ": the acknowledged position points past every file; "
                         "everything found is sent");
    }
  } else if (got > 0) {
    reports->push_back("SpoolDir " + folder_ +
                       ": the acknowledged position was damaged; messages already delivered "
                       "may be sent again");
  }
  // Segments wholly before the head were delivered.
  while (segments_.size() > 1 && segments_.front().number < head_.segment) {
    platform::recordFileClose(segments_.front().file);
    platform::removeFile(pathOf(segments_.front().number));
    bytes_ -= segments_.front().size;
    segments_.pop_front();
  }

  // Count what is there, and find what is damaged.
  Position at = head_;
  for (;;) {
    long long skipped = 0;
    unsigned long long where = 0;
    // Without an output string this is a pure walk: the data is still read and checked, but only
    // counted. When End comes back, at stands where new records can follow.
    const Read result = read(&at, nullptr, &skipped, &where);
    if (skipped > 0) {
      reports->push_back("SpoolDir " + folder_ + ": " + std::to_string(skipped) +
                         " damaged bytes in " + pathOf(where) +
                         " were skipped; the records after them are kept");
    }
    if (result == Read::End) break;
    ++count_;
  }
  // A record torn at the end of the last file (the process ended while
  // writing it) is cut off, so that new records follow the last whole one.
  Segment& last = segments_.back();
  if (at.segment == last.number && at.offset < last.size) {
    reports->push_back("SpoolDir " + folder_ + ": a torn record of " +
                       std::to_string(last.size - at.offset) + " bytes at the end of " +
                       pathOf(last.number) + " was dropped");
    platform::recordFileTruncate(last.file, at.offset);
    bytes_ -= last.size - at.offset;
    last.size = at.offset;
    // The cached block may hold the bytes just cut off, and records pushed next will lie at the
    // same offsets.
    cacheOffset_ = -1;
  }
  untaken_ = count_;
  next_ = head_;
  writeHead();
  return true;
}

bool Spool::newSegment() {
  const unsigned long long number = segments_.empty() ? 1 : segments_.back().number + 1;
  platform::RecordFile* file = platform::recordFileOpen(pathOf(number), true);
  if (file == nullptr) return false;
  platform::recordFileTruncate(file, 0);
  // sync reaches only the last file, so the one about to stop being last is synced here, while it
  // still is.
  if (!segments_.empty() && sync_ && unsynced_) platform::recordFileSync(segments_.back().file);
  segments_.push_back(Segment{number, 0, file});
  return true;
}

long Spool::readBytes(Segment& segment, long long offset, char* data, std::size_t size) {
  // Records are read in order and never change once written: one block
  // read serves many of them.
  const bool cached =
      cacheSegment_ == segment.number && cacheOffset_ >= 0 && offset >= cacheOffset_ &&
      offset + static_cast<long long>(size) <= cacheOffset_ + static_cast<long long>(cache_.size());
  // A block serves only if it holds the whole range: with 65536 bytes cached from offset 60000, a
  // read of 100 at 70000 is copied from index 10000, while one at 125500 loads a new block.
  // Records appended since lie beyond the block and so miss it too.
  if (!cached) {
    const long long available = segment.size - offset;
    if (available <= 0) return 0;
    const std::size_t want = static_cast<std::size_t>(
        std::min<long long>(available, static_cast<long long>(std::max(kReadBlock, size))));
    cache_.resize(want);
    const long got = platform::recordFileReadAt(segment.file, offset, &cache_[0], want);
    if (got <= 0) {
      cacheOffset_ = -1;
      return got;
    }
    cache_.resize(static_cast<std::size_t>(got));
    cacheSegment_ = segment.number;
    cacheOffset_ = offset;
  }
  const long long from = offset - cacheOffset_;
  const std::size_t count = std::min(size, cache_.size() - static_cast<std::size_t>(from));
  std::memcpy(data, cache_.data() + from, count);
  return static_cast<long>(count);
}

// Moves *at past the next sound record and returns Record, or returns End when the last file has
// no more. *skipped adds up the bytes passed over on the way and *where names the file of the
// first of them; callers start both at 0. out may be null.
Spool::Read Spool::read(Position* at, std::string* out, long long* skipped,
                        unsigned long long* where) {
  for (;;) {
    Segment* segment = find(at->segment);
    if (segment == nullptr) return Read::End;
    if (at->offset >= segment->size) {
      // On to the next file, if there is one.
      if (segment == &segments_.back()) return Read::End;
      unsigned long long following = 0;
      for (std::size_t i = 0; i + 1 < segments_.size(); ++i) {
        if (segments_[i].number == segment->number) following = segments_[i + 1].number;
      }
      *at = Position{following, 0};
      continue;
    }
    const long long left = segment->size - at->offset;
    char header[kHeaderSize];
    std::uint32_t length = 0;
    const bool whole =
        left >= static_cast<long long>(kHeaderSize) &&
        readBytes(*segment, at->offset, header, kHeaderSize) == static_cast<long>(kHeaderSize);
    if (whole && validHeader(header, &length) &&
        static_cast<long long>(kHeaderSize + length) <= left) {
      std::string data(length, '\0');
      long long got = 0;
      while (got < length) {
        const long n =
            readBytes(*segment, at->offset + static_cast<long long>(kHeaderSize) + got,
                      &data[static_cast<std::size_t>(got)], static_cast<std::size_t>(length - got));
        if (n <= 0) break;
        got += n;
      }
      // The data has a checksum of its own at byte 8, so damage to it costs just this record: the
      // sound header still says where the next one starts.
      if (got == length && crc32(data.data(), length) == get32(header + 8)) {
        at->offset += static_cast<long long>(kHeaderSize + length);
        if (out != nullptr) *out = std::move(data);
        return Read::Record;
      }
      // Damaged data under a sound header: the record is skipped whole.
      if (*skipped == 0) *where = segment->number;
      *skipped += static_cast<long long>(kHeaderSize + length);
      at->offset += static_cast<long long>(kHeaderSize + length);
      continue;
    }
    if (segment == &segments_.back()) {
      // Nothing sound after it in the last file: a record torn by the end
      // of the process while it was written, which the caller deals with.
      bool laterRecord = false;
      // Tries each later byte as the start of a header whose record fits in the file. A hit means
      // the bad bytes lie in the middle and are skipped; without one they are the tail, and *at is
      // left in front of them so that load can cut the file there.
      for (long long o = at->offset + 1; o + static_cast<long long>(kHeaderSize) <= segment->size;
           ++o) {
        char probe[kHeaderSize];
        std::uint32_t n = 0;
        if (readBytes(*segment, o, probe, kHeaderSize) == static_cast<long>(kHeaderSize) &&
            validHeader(probe, &n) &&
            o + static_cast<long long>(kHeaderSize + n) <= segment->size) {
          laterRecord = true;
          break;
        }
      }
      if (!laterRecord) return Read::End;
    }
    // Damage in the middle: look for the next sound header.
    if (*skipped == 0) *where = segment->number;
    long long o = at->offset + 1;
    for (; o + static_cast<long long>(kHeaderSize) <= segment->size; ++o) {
      char probe[kHeaderSize];
      std::uint32_t n = 0;
      if (readBytes(*segment, o, probe, kHeaderSize) == static_cast<long>(kHeaderSize) &&
          validHeader(probe, &n) && o + static_cast<long long>(kHeaderSize + n) <= segment->size) {
        break;
      }
    }
    // With no room left for a header, the rest of the file is skipped, and the next turn of the
    // loop goes on to the following file.
    if (o + static_cast<long long>(kHeaderSize) > segment->size) o = segment->size;
    *skipped += o - at->offset;
    at->offset = o;
  }
}

RecordQueue::PushResult Spool::push(const char* data, std::size_t size) {
  const long long recordSize = static_cast<long long>(kHeaderSize + size);
  // bytes_ counts whole files, including records already released whose file still stands, so Full
  // can come before the waiting records alone reach maxBytes_.
  if (size > kMaxRecord || bytes_ + recordSize > maxBytes_) return PushResult::Full;
  // With a limit of 4096, a record of 200 bytes after 4000 goes to a new file, as 4200 is too
  // much. An empty file takes a record above the limit too, or such a record would not find a
  // place.
  if (segments_.back().size > 0 && segments_.back().size + recordSize > segmentLimit_) {
    if (!newSegment()) return PushResult::Failed;
  }
  record_.resize(kHeaderSize + size);
  std::memcpy(&record_[0], kRecordMarker, 4);
  put32(&record_[4], static_cast<std::uint32_t>(size));
  put32(&record_[8], crc32(data, size));
  // Computed last, as it covers the twelve bytes filled just above.
  put32(&record_[12], crc32(record_.data(), 12));
  if (size > 0) std::memcpy(&record_[kHeaderSize], data, size);
  Segment& tail = segments_.back();
  if (!platform::recordFileWriteAt(tail.file, tail.size, record_.data(), record_.size())) {
    // Whatever part of it went is cut off again.
    platform::recordFileTruncate(tail.file, tail.size);
    return PushResult::Failed;
  }
  // The size grows only after the whole write, so read does not see half a record and a failed
  // write leaves the counts as they were.
  tail.size += recordSize;
  bytes_ += recordSize;
  ++count_;
  ++untaken_;
  unsynced_ = true;
  return PushResult::Stored;
}

bool Spool::take(std::string* out) {
  if (untaken_ == 0) return false;
  long long skipped = 0;
  unsigned long long where = 0;
  if (read(&next_, out, &skipped, &where) == Read::End) {
    untaken_ = 0;
    return false;
  }
  // The position just after the record, which head_ takes on when the record is released.
  takenEnds_.push_back(next_);
  --untaken_;
  return true;
}

void Spool::release(std::size_t count) {
  if (count == 0) return;
  // Releases go from the oldest taken record on: with ends at 100, 250 and 400 in one file,
  // release(2) puts head_ at 250 and leaves 400. A count above what was taken is cut to it.
  count = std::min(count, takenEnds_.size());
  if (count == 0) return;
  head_ = takenEnds_[count - 1];
  takenEnds_.erase(takenEnds_.begin(), takenEnds_.begin() + static_cast<std::ptrdiff_t>(count));
  count_ -= count;
  // Files wholly delivered are deleted; the one written to stays.
  while (segments_.size() > 1 &&
         (segments_.front().number < head_.segment ||
          (segments_.front().number == head_.segment && head_.offset >= segments_.front().size))) {
    const Segment gone = segments_.front();
    segments_.pop_front();
    platform::recordFileClose(gone.file);
    platform::removeFile(pathOf(gone.number));
    bytes_ -= gone.size;
    // Keeps head_ on a file that exists: the end of the deleted one is the start of the next.
    if (head_.segment == gone.number) head_ = Position{segments_.front().number, 0};
  }
  // With everything delivered, the file written to starts again from its
  // beginning.
  if (count_ == 0 && segments_.size() == 1 && takenEnds_.empty()) {
    Segment& only = segments_.front();
    // The file is reused once it is at least half its limit, not after each delivery; with a limit
    // of 4096 that is from 2048 bytes on. Positions and cache are reset with it, since they speak
    // of the old contents.
    if (only.size >= segmentLimit_ / 2 && platform::recordFileTruncate(only.file, 0)) {
      bytes_ -= only.size;
      only.size = 0;
      head_ = next_ = Position{only.number, 0};
      cacheOffset_ = -1;
    }
  }
  writeHead();
}

// Writes 24 bytes: marker, file number at 4, offset at 12, and at 20 a checksum over the first 20,
// which lets load tell a half-written head from a whole one.
void Spool::writeHead() {
  char head[kHeadSize];
  std::memcpy(head, kHeadMarker, 4);
  put64(head + 4, head_.segment);
  put64(head + 12, static_cast<unsigned long long>(head_.offset));
  put32(head + 20, crc32(head, 20));
  platform::recordFileWriteAt(headFile_, 0, head, kHeadSize);
}

void Spool::sync() {
  // One sync serves a batch of pushes: it clears unsynced_, and further calls do nothing until the
  // next push.
  if (!sync_ || !unsynced_) return;
  platform::recordFileSync(segments_.back().file);
  unsynced_ = false;
}

}  // namespace net
}  // namespace sorvane
