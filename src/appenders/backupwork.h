// The slow file work of the rolling appenders, done off the logging thread:
// compressing backups with gzip and pruning old ones. Internal to the
// library; never installed.
#ifndef SORVANE_SRC_BACKUPWORK_H
#define SORVANE_SRC_BACKUPWORK_H

#include <functional>
#include <string>

namespace sorvane {
namespace detail {

// One process-wide worker thread, started when work comes and ending when
// none is left. Jobs run one at a time in the order submitted. A job must
// not take an appender's lock (the appender may be waiting for it in
// waitIdle while holding its lock); it reports through LogLog. Thread-safe.
class BackupWork {
 public:
  // Queues job under key (an appender's live file name). When no thread can
  // be started, the job runs on the calling thread.
  static void submit(const std::string& key, std::function<void()> job);

  // Waits until no job of key is queued or running: before backups are
  // shifted (so that no compression works on a file being renamed) and at
  // close.
  static void waitIdle(const std::string& key);
};

// Compresses the file path into path + ".gz" (gzip format): written under
// path + ".gz.tmp", renamed to path + ".gz" (never replacing a file of that
// name), and only then path is removed, so that a crash at any point leaves
// the backup whole under one of its two names. On failure the temporary file
// is removed, path stays as it was, the failure is reported through LogLog
// at error level ("Unable to compress file PATH") and false returned.
bool gzipFile(const std::string& path);

// The folder part of a file name, with its separator ("logs/" for
// "logs/app.log"), or "" for a name without one.
std::string folderOf(const std::string& path);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_BACKUPWORK_H
