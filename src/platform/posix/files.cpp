// The file-system calls of the log files on POSIX systems (Linux): the
// rename that never replaces, existence and size; and the wall clock's
// test seam.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace sorvane {
namespace platform {

namespace {

// renameat2's flag, as <linux/fs.h> defines it; older C libraries lack the
// name (and the wrapper, hence the system call below).
const unsigned int renameNoReplaceFlag = 1u;

// Whether the error of renameat2 means "the kernel or the file system does
// not know the flag" rather than "this rename cannot be done".
bool flagRefused(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Whether the error of link means "this file system has no hard links".
bool linksRefused(int error) { return error == EPERM || error == ENOTSUP || error == ENOSYS; }

}  // namespace

bool renameNoReplace(const std::string& from, const std::string& to) {
#if defined(SYS_renameat2)
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), renameNoReplaceFlag) ==
      0) {
    return true;
  }
  if (!flagRefused(errno)) return false;
#endif
  // link fails with EEXIST when the target exists, atomically.
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    unlink(to.c_str());  // undo: leave the file under its one old name
    return false;
  }
  if (!linksRefused(errno)) return false;
  // No hard links either (vfat, some network file systems): check, then
  // rename. Another process creating the target in between would be
  // replaced; nothing better is offered by such a file system.
  struct stat status;
  if (lstat(to.c_str(), &status) == 0 || errno != ENOENT) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool pathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool createParentFolders(const std::string& path) {
  const std::string::size_type last = path.rfind('/');
  if (last == std::string::npos || last == 0) return true;
  // Each prefix that ends before a separator names a folder; "a//b" has an
  // empty step, which is skipped.
  for (std::string::size_type i = 1; i <= last; ++i) {
    if (path[i] != '/' || path[i - 1] == '/') continue;
    // A step that fails (it exists, or may not be made) is passed over:
    // whether the file's own folder exists in the end is what counts.
    mkdir(path.substr(0, i).c_str(), 0777);
  }
  struct stat status;
  return stat(path.substr(0, last).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool fileSize(const std::string& path, long long* size) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  *size = S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size) : 0;
  return true;
}

bool listFolder(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(dir);
  return true;
}

size_t textModeLineFeedBytes() { return 1; }

// --- Record files -------------------------------------------------------------

struct RecordFile {
  int descriptor;
};

RecordFile* recordFileOpen(const std::string& path, bool create) {
  int flags = O_RDWR | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return nullptr;
  return new RecordFile{descriptor};
}

bool recordFileWriteAt(RecordFile* file, long long offset, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(file->descriptor, data + done, size - done,
                                     static_cast<off_t>(offset + static_cast<long long>(done)));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

long recordFileReadAt(RecordFile* file, long long offset, char* data, size_t size) {
  for (;;) {
    const ssize_t got = ::pread(file->descriptor, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool recordFileSync(RecordFile* file) { return ::fdatasync(file->descriptor) == 0; }

bool recordFileTruncate(RecordFile* file, long long size) {
  return ::ftruncate(file->descriptor, static_cast<off_t>(size)) == 0;
}

bool recordFileSize(RecordFile* file, long long* size) {
  struct stat info;
  if (::fstat(file->descriptor, &info) != 0) return false;
  *size = static_cast<long long>(info.st_size);
  return true;
}

void recordFileClose(RecordFile* file) {
  if (file == nullptr) return;
  ::close(file->descriptor);
  delete file;
}

RecordFile* lockFileAcquire(const std::string& path) {
  RecordFile* file = recordFileOpen(path, true);
  if (file == nullptr) return nullptr;
  int locked;
  do {
    locked = ::flock(file->descriptor, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    recordFileClose(file);
    return nullptr;
  }
  return file;
}

void lockFileRelease(RecordFile* lock) {
  if (lock == nullptr) return;
  ::flock(lock->descriptor, LOCK_UN);
  recordFileClose(lock);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool createFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && isFolder(path);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
}  // namespace sorvane
