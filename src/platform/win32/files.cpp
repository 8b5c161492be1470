// The file-system calls of the log files on 32-bit Windows: the rename that
// never replaces, existence and size; and the wall clock's test seam.
#include "platform/platform.h"

#include <windows.h>


namespace sorvane {
namespace platform {

bool renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING, MoveFile fails when the target exists.
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool pathExists(const std::string& path) {
  // Folders count as existing too. A failed query, whatever its cause, reads as absent.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool createParentFolders(const std::string& path) {
  const std::string::size_type last = path.find_last_of("/\\");
  // With no separator, or only a leading one as in "/a.log", there is no folder to create.
  if (last == std::string::npos || last == 0) return true;
  const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  for (std::string::size_type i = 1; i <= last; ++i) {
    // Stops at the first separator of each run, so "logs/app//x.log" tries "logs" and then
    // "logs/app", and the doubled slash adds no step. Parents come first because CreateDirectoryA
    // makes one level only.
    if (!isSeparator(path[i]) || isSeparator(path[i - 1])) continue;
    // A step that fails (a drive, a share's server, a folder that exists)
    // is passed over: whether the file's own folder exists in the end is
    // what counts.
    CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesA(path.substr(0, last).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The size arrives as two 32-bit halves: high 1 and low 5 give 4294967301. A folder succeeds with
// size 0, and on failure *size is left untouched.
bool fileSize(const std::string& path, long long* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *size = 0;
    return true;
  }
  *size = (static_cast<long long>(data.nFileSizeHigh) << 32) |
          static_cast<long long>(data.nFileSizeLow);
  return true;
}

bool listFolder(const std::string& folder, std::vector<std::string>* names) {
  // An empty folder name means the current one, so the search runs on ".\*". Names are appended to
  // what the caller's vector already holds.
  const std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// Text mode writes each "\n" as CR LF.
size_t textModeLineFeedBytes() { return 2; }

// --- Record files -------------------------------------------------------------

struct RecordFile {
  HANDLE handle;
};

namespace {

// Opens or, with create, makes the file, without truncating existing contents. The caller owns the
// result and gives it back through recordFileClose; a failed open gives null.
RecordFile* openWithSharing(const std::string& path, bool create, DWORD sharing) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return new RecordFile{handle};
}

// Splits the offset into 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. The
// remaining fields must be zero, hence the clearing first.
OVERLAPPED at(long long offset) {
  OVERLAPPED position;
  ZeroMemory(&position, sizeof position);
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFLL);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

RecordFile* recordFileOpen(const std::string& path, bool create) {
  // Sharing delete access lets the file be renamed or deleted while it is open here.
  return openWithSharing(path, create, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

bool recordFileWriteAt(RecordFile* file, long long offset, const char* data, size_t size) {
  size_t done = 0;
  // A short write continues where it stopped, at an offset moved on by done. A write of zero bytes
  // counts as failure, since the loop would otherwise never end. After a failure, part of the data
  // may already be in the file.
  while (done < size) {
    OVERLAPPED position = at(offset + static_cast<long long>(done));
    DWORD written = 0;
    if (!WriteFile(file->handle, data + done, static_cast<DWORD>(size - done), &written,
                   &position) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

long recordFileReadAt(RecordFile* file, long long offset, char* data, size_t size) {
  OVERLAPPED position = at(offset);
  DWORD got = 0;
  if (!ReadFile(file->handle, data, static_cast<DWORD>(size), &got, &position)) {
    // A read that starts at or past the end fails with this error when an offset is passed, and is
    // reported as 0 bytes, apart from the -1 of real errors. A read that crosses the end returns
    // fewer bytes than asked.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(got);
}

bool recordFileSync(RecordFile* file) { return FlushFileBuffers(file->handle) != 0; }

bool recordFileTruncate(RecordFile* file, long long size) {
  LARGE_INTEGER position;
  position.QuadPart = size;
  // SetEndOfFile cuts or extends the file at the current file pointer, so the pointer has to move
  // first. Reads and writes here pass their own offsets and do not depend on where it is left.
  return SetFilePointerEx(file->handle, position, nullptr, FILE_BEGIN) &&
         SetEndOfFile(file->handle);
}

bool recordFileSize(RecordFile* file, long long* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file->handle, &value)) return false;
  *size = value.QuadPart;
  return true;
}

void recordFileClose(RecordFile* file) {
  if (file == nullptr) return;
  CloseHandle(file->handle);
  delete file;
}

RecordFile* lockFileAcquire(const std::string& path) {
  // No sharing: every other open of the file fails until this handle is
  // closed, which the system does when the process ends.
  return openWithSharing(path, true, 0);
}

// Closing the handle ends the exclusion; the file itself stays on disk. Null is accepted.
void lockFileRelease(RecordFile* lock) { recordFileClose(lock); }

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool createFolder(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  // An existing folder counts as success, but a plain file of that name does not.
  return GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path);
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // before that bit is tested.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
}  // namespace sorvane
