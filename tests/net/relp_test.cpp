// The spool on its own (what survives a restart, damaged files, the lock,
// the bound) and the RELP appender against a small collector of the test's
// own that misbehaves on purpose: each fault is reported, nothing crashes,
// and the valid messages still go out.
#include <gtest/gtest.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/loglevel.h>
#include <sorvane/syslogappender.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/spool.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using sorvane::net::RecordQueue;
using sorvane::net::Spool;

// The process id in the path keeps test programs running at the same time apart. The folder itself
// is removed and not made again, just its parent, so opening the spool also has to create its own
// folder.
std::string freshFolder(const std::string& name) {
  const fs::path path = fs::temp_directory_path() /
                        ("sorvane-relp-" + std::to_string(sorvane::platform::processId())) / name;
  // With an error code remove_all reports failure through it instead of throwing, and a folder
  // that does not exist is no failure.
  std::error_code ignored;
  fs::remove_all(path, ignored);
  fs::create_directories(path.parent_path());
  return path.string();
}

// Reports about what opening found are collected in the caller's vector, which the tests declare
// before the spool so that it outlives it. The default bound of one mebibyte is far above what the
// small tests store.
std::unique_ptr<Spool> openSpool(const std::string& folder, std::vector<std::string>* reports,
                                 long long maxBytes = 1 << 20) {
  std::string error;
  std::unique_ptr<Spool> spool = Spool::open(folder, maxBytes, false, reports, &error);
  // An ASSERT cannot be used in a function that returns a value, so a failed opening is recorded
  // here and a null pointer returned.
  EXPECT_TRUE(spool) << error;
  return spool;
}

// Taking does not remove records for good: until release is called they still count as undelivered
// and come back after the folder is opened again.
std::vector<std::string> takeAll(Spool& spool) {
  std::vector<std::string> records;
  std::string record;
  while (spool.take(&record)) records.push_back(record);
  return records;
}

// Picks out the segment by its extension, since the folder holds other files too, such as "head".
// It relies on there being a single segment, and returns an empty string when there is none.
std::string onlySegment(const std::string& folder) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".spool") found = entry.path().string();
  }
  return found;
}

// The exclusive or with a value other than zero changes the byte whatever it was, and the file
// keeps its length. Binary mode keeps offsets equal to bytes on disk.
void flipByte(const std::string& path, std::uintmax_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  file.get(c);
  // Reading moved the shared file position one past the byte, and a file stream needs a seek
  // between reading and writing.
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(c ^ 0x5A));
}

TEST(SpoolTest, WhatWasNotReleasedComesBackInOrderAfterARestart) {
  const std::string folder = freshFolder("restart");
  {
    std::vector<std::string> reports;
    std::unique_ptr<Spool> spool = openSpool(folder, &reports);
    for (int i = 0; i < 10; ++i) {
      const std::string r = "record " + std::to_string(i);
      ASSERT_EQ(spool->push(r.data(), r.size()), RecordQueue::PushResult::Stored);
    }
    std::string r;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(spool->take(&r));
    // Ten records are stored, four taken and three released, so records 3 to 9 must return: seven
    // in all, beginning with the one that was taken but not released. The spool is closed at the
    // end of the block, before the folder is opened again.
    spool->release(3);  // the fourth was taken, not acknowledged
  }
  std::vector<std::string> reports;
  std::unique_ptr<Spool> spool = openSpool(folder, &reports);
  // The message is evaluated when the check fails, that is when there is a first report to show.
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_EQ(spool->size(), 7u);
  const std::vector<std::string> records = takeAll(*spool);
  ASSERT_EQ(records.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(records[i], "record " + std::to_string(i + 3));
}

TEST(SpoolTest, AFolderInUseIsRefused) {
  const std::string folder = freshFolder("locked");
  std::vector<std::string> reports;
  std::unique_ptr<Spool> first = openSpool(folder, &reports);
  std::string error;
  // The second opening comes from the same process, so the lock has to refuse that as well, by
  // returning null and filling in error.
  EXPECT_FALSE(Spool::open(folder, 1 << 20, false, &reports, &error));
  EXPECT_NE(error.find("is in use by another process"), std::string::npos) << error;
  // Destroying the spool gives up the lock; the opening after it must then succeed on the same
  // folder.
  first.reset();
  EXPECT_TRUE(Spool::open(folder, 1 << 20, false, &reports, &error)) << error;
}

TEST(SpoolTest, NeverGrowsPastItsBoundAndDeletesDeliveredFiles) {
  const std::string folder = freshFolder("bound");
  std::vector<std::string> reports;
  // Each round offers 500 records of 200 bytes, 100000 bytes of data against a bound of 65536, so
  // some pushes are certain to be refused as full.
  const long long bound = 64 * 1024;
  std::unique_ptr<Spool> spool = openSpool(folder, &reports, bound);
  const std::string record(200, 'x');
  long stored = 0;
  long full = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 500; ++i) {
      if (spool->push(record.data(), record.size()) == RecordQueue::PushResult::Stored) {
        ++stored;
      } else {
        ++full;
      }
      // Checked after refused pushes as well as stored ones, so the bound may not be passed even
      // for a moment between records.
      ASSERT_LE(spool->bytes(), bound);
    }
    const std::size_t taken = takeAll(*spool).size();
    // Releasing everything taken makes room for the next round; without it the spool would stay
    // full after the first.
    spool->release(taken);
  }
  EXPECT_GT(full, 0);
  EXPECT_EQ(spool->size(), 0u);
  long long onDisk = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".spool") onDisk += static_cast<long long>(entry.file_size());
  }
  // All records are released by now, yet a segment may remain, so the check allows up to half the
  // bound, 32768 bytes. Files that were delivered but not deleted over twenty rounds would exceed
  // it.
  EXPECT_LE(onDisk, bound / 2);
  std::cout << "[ figures  ] stored " << stored << ", refused as full " << full << "\n";
}

// One way of spoiling a closed spool's folder and what opening it again must yield. The lambdas
// capture nothing, so they convert to the plain function pointer.
struct DamageCase {
  const char* name;
  // Damages the folder of a spool that holds "r0" ... "r4".
  void (*damage)(const std::string& folder);
  const char* reported;  // part of the report, or empty for none
  std::vector<std::string> kept;
};

std::vector<DamageCase> damageCases() {
  const std::size_t record = Spool::kHeaderSize + 2;
  (void)record;
  // A record is a header followed by two bytes of data, so record i starts at i * (kHeaderSize +
  // 2). Damage to one record must cost that record alone: those behind it are still found. With a
  // damaged "head" the acknowledged position is lost, and since nothing had been released, all
  // five records come back.
  return {
      {"torn_last_record",
       [](const std::string& folder) {
         const std::string segment = onlySegment(folder);
         // Taking one byte off the end leaves the last record, "r4", incomplete.
         fs::resize_file(segment, fs::file_size(segment) - 1);
       },
       "torn record",
       {"r0", "r1", "r2", "r3"}},
      {"flipped_data_byte",
       [](const std::string& folder) {
         // Skips two whole records and one header, which lands on the first data byte of "r2".
         flipByte(onlySegment(folder), 2 * (Spool::kHeaderSize + 2) + Spool::kHeaderSize);
       },
       "damaged bytes",
       {"r0", "r1", "r3", "r4"}},
      {"flipped_header_byte",
       [](const std::string& folder) {
         // Skips one record and lands on offset 5 inside the header of "r1", so the reader has to
         // find "r2" without being able to rely on that header.
         flipByte(onlySegment(folder), 1 * (Spool::kHeaderSize + 2) + 5);
       },
       "damaged bytes",
       {"r0", "r2", "r3", "r4"}},
      {"stray_file",
       [](const std::string& folder) { std::ofstream(folder + "/notes.txt") << "hello"; },
       "notes.txt is no spool file",
       {"r0", "r1", "r2", "r3", "r4"}},
      {"zero_length_file",
       [](const std::string& folder) { std::ofstream(folder + "/0000000000000009.spool"); },
       "the empty file 0000000000000009.spool was removed",
       {"r0", "r1", "r2", "r3", "r4"}},
      {"damaged_head",
       [](const std::string& folder) { flipByte(folder + "/head", 6); },
       "acknowledged position was damaged",
       {"r0", "r1", "r2", "r3", "r4"}},
  };
}

class SpoolDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SpoolDamageTest, IsReportedAndTheSoundRecordsAreKept) {
  const DamageCase& c = GetParam();
  const std::string folder = freshFolder(c.name);
  {
    // The block closes the spool before the damage is done, which frees the lock and leaves the
    // files to the damage function alone.
    std::vector<std::string> reports;
    std::unique_ptr<Spool> spool = openSpool(folder, &reports);
    for (int i = 0; i < 5; ++i) {
      const std::string r = "r" + std::to_string(i);
      spool->push(r.data(), r.size());
    }
  }
  c.damage(folder);
  std::vector<std::string> reports;
  std::unique_ptr<Spool> spool = openSpool(folder, &reports);
  ASSERT_TRUE(spool);
  std::string all;
  for (const std::string& r : reports) all += r + "\n";
  // Only a part of the text is looked for, in all reports joined together, so neither their number
  // nor their order matters.
  EXPECT_NE(all.find(c.reported), std::string::npos) << all;
  // Takes everything that survived, so the next record the spool hands out is the one pushed
  // below.
  EXPECT_EQ(takeAll(*spool), c.kept);
  // What is written after the damage follows the sound records.
  spool->push("new", 3);
  std::string r;
  ASSERT_TRUE(spool->take(&r));
  EXPECT_EQ(r, "new");
}

// The case's name serves twice, as the end of the test's name and as the name of its folder, so it
// must be valid and unique for both.
INSTANTIATE_TEST_SUITE_P(Cases, SpoolDamageTest, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                           return std::string(param.param.name);
                         });

// --- A collector of the test's own --------------------------------------------

enum class Fault { Refuse, ServerClose, UnknownTransaction, Garbage };

// Speaks enough RELP to accept a session and answer each syslog command;
// answers the first message that contains "bad" with the fault, and every
// other command (on any connection) properly.
class FakeCollector {
 public:
  // Port 0 lets the system choose a free one, which port() reads back afterwards. The thread
  // starts last, when the socket it accepts on is already listening.
  explicit FakeCollector(Fault fault) : fault_(fault) {
    unsigned int loopback = 0;
    sorvane::platform::resolveIPv4("127.0.0.1", &loopback);
    listener_ = sorvane::platform::socketCreate();
    sorvane::platform::socketBindAndListen(listener_, loopback, 0, 10);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag is set first, then a connection is made to get the thread out of a
  // blocked accept, and the listener is closed after the join because serve still uses it. A
  // session still running would delay the join until its peer hangs up.
  ~FakeCollector() {
    stop_ = true;
    sorvane::helpers::Socket wake("127.0.0.1", port(), 1000);  // ends the accept
    thread_.join();
    sorvane::platform::socketClose(listener_);
  }
  int port() const { return sorvane::platform::socketLocalPort(listener_); }
  // Returns a copy made under the lock, as the collector's thread may be adding messages
  // meanwhile.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  // Connections are handled one after another, so a client that connects again is served once its
  // former session has ended. The flag is tested again after the accept so that the destructor's
  // own connection is closed without a session.
  void serve() {
    while (!stop_) {
      const sorvane::platform::SocketHandle s = sorvane::platform::socketAccept(listener_);
      if (s == sorvane::platform::kInvalidSocketHandle) continue;
      if (!stop_) session(s);
      sorvane::platform::socketClose(s);
    }
  }

  // The outcome of sending is not looked at; a peer that has gone away is noticed by the next
  // receive in session.
  void reply(sorvane::platform::SocketHandle s, const std::string& text) {
    sorvane::platform::sendWhole(text.data(), text.size(), [s](const char* d, std::size_t n) {
      return sorvane::platform::socketSend(s, d, n);
    });
  }

  // TCP keeps no frame boundaries, so bytes gather in input: the outer loop receives, the inner
  // one takes out complete frames, and each break goes back for more bytes. Returning ends the
  // session, after which serve closes the socket.
  void session(sorvane::platform::SocketHandle s) {
    std::string input;
    char buffer[4096];
    for (;;) {
      const long got = sorvane::platform::socketReceive(s, buffer, sizeof buffer);
      if (got <= 0) return;
      input.append(buffer, static_cast<std::size_t>(got));
      for (;;) {
        // TXNR SP COMMAND SP DATALEN [SP DATA] LF
        const std::size_t a = input.find(' ');
        if (a == std::string::npos) break;
        const std::size_t b = input.find(' ', a + 1);
        if (b == std::string::npos) break;
        const std::string txnr = input.substr(0, a);
        const std::string command = input.substr(a + 1, b - a - 1);
        // The length is followed by a blank when there is data and by the line feed when there is
        // none, so either one ends the number.
        const std::size_t c = input.find_first_of(" \n", b + 1);
        if (c == std::string::npos) break;
        const std::size_t length = std::stoul(input.substr(b + 1, c - b - 1));
        // In "1 syslog 5 hello\n" c is 10, the data starts at 11 and the frame is complete at 11 +
        // 5 + 1 = 17 bytes. In "2 close 0\n" c is 9, the line feed itself, so the data is empty
        // and 10 bytes are enough.
        const std::size_t dataStart = length > 0 ? c + 1 : c;
        if (input.size() < dataStart + length + 1) break;
        const std::string data = input.substr(dataStart, length);
        input.erase(0, dataStart + length + 1);
        if (command == "open") {
          reply(s, txnr + " rsp 6 200 OK\n");
        } else if (command == "close") {
          reply(s, txnr + " rsp 0\n0 serverclose 0\n");
          return;
        } else if (command == "syslog") {
          // The flag is not reset by a new connection, so "bad" is accepted like any other message
          // when it is sent a second time.
          if (data.find("bad") != std::string::npos && !faulted_) {
            faulted_ = true;
            switch (fault_) {
              case Fault::Refuse:
                // The continue applies to the inner loop, not the switch: the message is left out
                // of messages_ and the next frame is read on the same connection.
                reply(s, txnr + " rsp 16 500 not accepted\n");
                continue;
              case Fault::ServerClose:
                reply(s, "0 serverclose 0\n");
                return;
              case Fault::UnknownTransaction:
                // The number belongs to no command that was sent, and the real transaction stays
                // unanswered, so the sender cannot count the message as delivered.
                reply(s, "99999 rsp 6 200 OK\n");
                continue;
              case Fault::Garbage:
                reply(s, "@@ not a frame @@\n");
                continue;
            }
          }
          {
            std::lock_guard<std::mutex> lock(mutex_);
            // Keeps what follows the last blank of the syslog line, which is the whole text
            // because the test's messages contain no blanks.
            messages_.push_back(data.substr(data.rfind(' ') + 1));
          }
          // The answer goes out after the message is stored, so whatever the sender sees
          // acknowledged is already in messages_.
          reply(s, txnr + " rsp 6 200 OK\n");
        }
      }
    }
  }

  Fault fault_;
  sorvane::platform::SocketHandle listener_;
  // Set by the thread that destroys the collector and read by the serving thread, hence atomic;
  // faulted_ is used by the serving thread alone and needs no such care.
  std::atomic<bool> stop_{false};
  bool faulted_ = false;
  std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread thread_;
};

struct PeerCase {
  const char* name;
  Fault fault;
  const char* reported;
  bool badDelivered;  // whether the message that met the fault goes out again
};

class RelpPeerTest : public ::testing::TestWithParam<PeerCase> {};

// Gathers the appender's error messages in one string. The lock lets error be called from a thread
// other than the one that reads text().
class Collected : public sorvane::ErrorHandler {
 public:
  void error(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    all += message + "\n";
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex);
    return all;
  }
  std::mutex mutex;
  std::string all;
};

TEST_P(RelpPeerTest, IsReportedAndTheValidMessagesStillGoOut) {
  const PeerCase& c = GetParam();
  FakeCollector collector(c.fault);
  sorvane::helpers::Properties p;
  p.setProperty("Transport", "relp");
  p.setProperty("Host", "127.0.0.1");
  p.setProperty("Port", std::to_string(collector.port()));
  p.setProperty("ReconnectionDelay", "100");
  sorvane::helpers::SharedObjectPtr<sorvane::SyslogAppender> appender(
      new sorvane::SyslogAppender(p));
  // The raw pointer is kept for reading the reports at the end, while ownership goes to the
  // appender; it stays valid as long as the appender holds this handler.
  Collected* reports = new Collected;
  appender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(reports));
  for (const char* text : {"good-1", "bad", "good-2", "good-3"}) {
    appender->doAppend(
        sorvane::spi::InternalLoggingEvent("app", sorvane::INFO_LOG_LEVEL, "", text, "main",
                                           sorvane::helpers::Time::gettimeofday(), "", -1));
  }
  // Both calls come before the collector's messages are read, so messages still on their way are
  // not missed.
  appender->flush();
  appender->close();
  const std::vector<std::string> got = collector.messages();
  std::vector<std::string> expected = {"good-1", "bad", "good-2", "good-3"};
  // Removes "bad", the second entry, which has to happen before the list is sorted. A refusal is a
  // final answer, so that message is not sent again.
  if (!c.badDelivered) expected.erase(expected.begin() + 1);
  // Messages sent again after a break may come twice, and this collector
  // went on taking messages after its fault: compare what came, once each.
  std::vector<std::string> distinct(got);
  // Sorting brings equal texts together, as std::unique removes neighbours alone. It also means
  // the order of arrival is not checked.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(distinct, expected);
  EXPECT_NE(reports->text().find(c.reported), std::string::npos) << reports->text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelpPeerTest,
    ::testing::Values(PeerCase{"rsp_500", Fault::Refuse,
                               "the collector refused a message: 500 not accepted", false},
                      PeerCase{"serverclose", Fault::ServerClose,
                               "the collector closed the session (serverclose)", true},
                      PeerCase{"unknown_transaction", Fault::UnknownTransaction,
                               "answered transaction 99999, which is not waiting", true},
                      PeerCase{"garbage", Fault::Garbage, "something that is no RELP frame", true}),
    [](const ::testing::TestParamInfo<PeerCase>& param) { return std::string(param.param.name); });

}  // namespace
