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
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool createParentFolders(const std::string& path) {
  const std::string::size_type last = path.find_last_of("/\\");
  if (last == std::string::npos || last == 0) return true;
  const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  for (std::string::size_type i = 1; i <= last; ++i) {
    if (!isSeparator(path[i]) || isSeparator(path[i - 1])) continue;
    // A step that fails (a drive, a share's server, a folder that exists)
    // is passed over: whether the file's own folder exists in the end is
    // what counts.
    CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesA(path.substr(0, last).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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

size_t textModeLineFeedBytes() { return 2; }

}  // namespace platform
}  // namespace sorvane
