// The event log on Windows: the process user's security identifier, the
// registry entries of an event source, and the advapi32 event log calls.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

const char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\";
// The resource file holding the message of identifier 4096 and the texts of
// the categories 1 to 5; it is installed with the application, not built here.
const char kMessageFile[] = "NTEventLogAppender.dll";
const DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
const DWORD kCategoryCount = 5;

// String data is written with its terminating NUL counted.
void setStringValue(HKEY key, const char* valueName, const char* data) {
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                 static_cast<DWORD>(std::strlen(data) + 1));
}

void setDwordValue(HKEY key, const char* valueName, DWORD data) {
  RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

}  // namespace

void* copyProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  void* copy = nullptr;
  DWORD size = 0;
  // The first call only learns the size and fails with "insufficient buffer".
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0) {
    // The vector frees the query buffer on every path.
    std::vector<unsigned char> buffer(size);
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      const DWORD length = GetLengthSid(user->User.Sid);
      copy = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length);
      if (copy != nullptr && !CopySid(length, copy, user->User.Sid)) {
        HeapFree(GetProcessHeap(), 0, copy);
        copy = nullptr;
      }
    }
  }
  CloseHandle(token);
  return copy;
}

void releaseUserSid(void* sid) {
  if (sid != nullptr) HeapFree(GetProcessHeap(), 0, sid);
}

bool addEventSourceRegistration(const std::string& log, const std::string& source) {
  const std::string path = kEventLogKey + log + "\\" + source;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  const bool created = disposition == REG_CREATED_NEW_KEY;
  if (created) {
    setStringValue(key, "EventMessageFile", kMessageFile);
    setStringValue(key, "CategoryMessageFile", kMessageFile);
    setDwordValue(key, "TypesSupported", kTypesSupported);
    setDwordValue(key, "CategoryCount", kCategoryCount);
  }
  RegCloseKey(key);
  return created;
}

void* openEventSource(const std::string& server, const std::string& source) {
  // The documented way to name the local computer is a null server name.
  return RegisterEventSourceA(server.empty() ? nullptr : server.c_str(), source.c_str());
}

bool reportEvent(void* handle, unsigned short type, unsigned short category, unsigned long eventId,
                 void* userSid, const std::string& text) {
  if (handle == nullptr) return false;
  const char* strings[1] = {text.c_str()};
  return ReportEventA(handle, type, category, eventId, userSid, 1, 0, strings, nullptr) != 0;
}

void closeEventSource(void* handle) {
  if (handle != nullptr) DeregisterEventSource(handle);
}

}  // namespace platform
}  // namespace sorvane
