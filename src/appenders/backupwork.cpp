#include "backupwork.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <zlib.h>

#include <sorvane/helpers/loglog.h>

#include "platform/platform.h"

namespace sorvane {
namespace detail {

namespace {

struct WorkQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::string, std::function<void()>>> jobs;  // guarded by mutex
  std::map<std::string, int> unfinished;  // jobs queued or running, by key; guarded by mutex
  bool workerRunning = false;             // guarded by mutex
};

// Never destroyed: the worker may still be finishing its last turn while
// the process exits.
WorkQueue& queue() {
  static WorkQueue* const instance = new WorkQueue;
  return *instance;
}

void runJob(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    helpers::LogLog::getLogLog()->error(std::string("Backup work failed: ") + e.what());
  }
}

void finished(WorkQueue& work, const std::string& key) {
  if (--work.unfinished[key] == 0) work.unfinished.erase(key);
  work.changed.notify_all();
}

unsigned long workerBody(void*) {
  WorkQueue& work = queue();
  std::unique_lock<std::mutex> lock(work.mutex);
  while (!work.jobs.empty()) {
    std::pair<std::string, std::function<void()>> next = std::move(work.jobs.front());
    work.jobs.pop_front();
    lock.unlock();
    runJob(next.second);
    lock.lock();
    finished(work, next.first);
  }
  work.workerRunning = false;
  return 0;
}

}  // namespace

void BackupWork::submit(const std::string& key, std::function<void()> job) {
  WorkQueue& work = queue();
  {
    std::lock_guard<std::mutex> lock(work.mutex);
    ++work.unfinished[key];
    work.jobs.emplace_back(key, std::move(job));
    if (work.workerRunning) return;
    unsigned long threadId = 0;
    work.workerRunning = platform::startDetachedThread(workerBody, nullptr, &threadId);
    if (work.workerRunning) return;
  }
  // No thread: the work is done here, in order, rather than not at all.
  workerBody(nullptr);
}

void BackupWork::waitIdle(const std::string& key) {
  WorkQueue& work = queue();
  std::unique_lock<std::mutex> lock(work.mutex);
  work.changed.wait(lock, [&] { return work.unfinished.count(key) == 0; });
}

bool gzipFile(const std::string& path) {
  const std::string target = path + ".gz";
  const std::string temporary = target + ".tmp";
  helpers::SharedObjectPtr<helpers::LogLog> loglog = helpers::LogLog::getLogLog();

  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    loglog->error("Unable to compress file " + path + ": it cannot be read");
    return false;
  }
  gzFile out = gzopen(temporary.c_str(), "wb6");
  bool ok = out != nullptr;
  if (ok) {
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    size_t count = 0;
    while (ok && (count = std::fread(buffer.get(), 1, 64 * 1024, in)) > 0) {
      ok = gzwrite(out, buffer.get(), static_cast<unsigned>(count)) == static_cast<int>(count);
    }
    ok = ok && !std::ferror(in);
    ok = gzclose(out) == Z_OK && ok;
  }
  std::fclose(in);
  // The backup is given its compressed name only once it is whole, and the
  // plain one removed only after that.
  ok = ok && platform::renameNoReplace(temporary, target);
  if (!ok) {
    std::remove(temporary.c_str());
    loglog->error("Unable to compress file " + path);
    return false;
  }
  std::remove(path.c_str());
  loglog->debug("Compressed file " + path + " to " + target);
  return true;
}

std::string folderOf(const std::string& path) {
  const std::string::size_type end = path.find_last_of("/\\");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace detail
}  // namespace sorvane
