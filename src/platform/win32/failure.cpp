// Fatal faults on 32-bit Windows: the unhandled-exception filter of the
// failure handler, a stack trace through CaptureStackBackTrace with module
// and offset, and the watch that ends the process when the crash path takes
// too long.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>

namespace sorvane {
namespace platform {

namespace {

FatalFaultCallback fatalCallback = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
volatile LONG crashing = 0;
DWORD deadlineMilliseconds = 1000;
DWORD crashCode = 0;
void* faultAddress = nullptr;  // set while a crash is handled
ULONG_PTR faultFramePointer = 0;  // the faulting thread's EBP then

struct ExceptionName {
  DWORD code;
  const char* name;
};
const ExceptionName exceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

const char* exceptionName(DWORD code) {
  for (const ExceptionName& entry : exceptionNames) {
    if (entry.code == code) return entry.name;
  }
  return "unknown exception";
}

void appendText(char* buffer, size_t size, size_t* used, const char* text) {
  while (*text != '\0' && *used + 1 < size) buffer[(*used)++] = *text++;
  buffer[*used] = '\0';
}

void appendNumber(char* buffer, size_t size, size_t* used, unsigned long value, unsigned base,
                  int minDigits) {
  static const char digitChars[] = "0123456789ABCDEF";
  char digits[24];
  int count = 0;
  do {
    digits[count++] = digitChars[value % base];
    value /= base;
  } while (value != 0 || count < minDigits);
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  appendText(buffer, size, used, text);
}

// "  #3 sorvane.dll+0x1A2B" for one frame, with the line end given.
void formatFrame(char* line, size_t size, int number, void* address, const char* lineEnd) {
  size_t used = 0;
  line[0] = '\0';
  appendText(line, size, &used, "  #");
  appendNumber(line, size, &used, static_cast<unsigned long>(number), 10, 1);
  appendText(line, size, &used, " ");
  HMODULE module = nullptr;
  char path[MAX_PATH];
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module) &&
      GetModuleFileNameA(module, path, sizeof path) != 0) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') base = p + 1;
    }
    appendText(line, size, &used, base);
    appendText(line, size, &used, "+0x");
    appendNumber(line, size, &used,
                 static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(address) -
                                            reinterpret_cast<ULONG_PTR>(module)),
                 16, 1);
  } else {
    appendText(line, size, &used, "0x");
    appendNumber(line, size, &used,
                 static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(address)), 16, 8);
  }
  appendText(line, size, &used, lineEnd);
}

void writeAll(HANDLE handle, const char* text, size_t length) {
  DWORD written = 0;
  WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
}

void writeFrames(HANDLE handle, void* const* frames, int count, const char* lineEnd) {
  char line[MAX_PATH + 64];
  for (int i = 0; i < count; ++i) {
    formatFrame(line, sizeof line, i, frames[i], lineEnd);
    writeAll(handle, line, std::strlen(line));
  }
}

DWORD WINAPI watchDeadline(LPVOID) {
  Sleep(deadlineMilliseconds);
  static const char text[] = "sorvane: the failure handler ran out of time\n";
  writeToStandardError(text, sizeof text - 1);
  TerminateProcess(GetCurrentProcess(), crashCode);
  return 0;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  if (InterlockedCompareExchange(&crashing, 1, 0) != 0) return EXCEPTION_CONTINUE_SEARCH;
  crashCode = info->ExceptionRecord->ExceptionCode;
  faultAddress = info->ExceptionRecord->ExceptionAddress;
#if defined(_M_IX86) || defined(__i386__)
  faultFramePointer = static_cast<ULONG_PTR>(info->ContextRecord->Ebp);
#endif

  FatalFault fault;
  size_t used = 0;
  fault.description[0] = '\0';
  appendText(fault.description, sizeof fault.description, &used, "Fatal exception 0x");
  appendNumber(fault.description, sizeof fault.description, &used, crashCode, 16, 8);
  appendText(fault.description, sizeof fault.description, &used, " (");
  appendText(fault.description, sizeof fault.description, &used, exceptionName(crashCode));
  appendText(fault.description, sizeof fault.description, &used, ") in thread ");
  appendNumber(fault.description, sizeof fault.description, &used, GetCurrentThreadId(), 10, 1);

  HANDLE watch = CreateThread(nullptr, 0, watchDeadline, nullptr, 0, nullptr);
  if (watch != nullptr) CloseHandle(watch);

  fatalCallback(fault);

  // Back to the filter that was there before; without one, the system's
  // own handling ends the process with the exception's code.
  SetUnhandledExceptionFilter(previousFilter);
  if (previousFilter != nullptr) return previousFilter(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool installFatalFaultHandler(FatalFaultCallback callback, unsigned deadline) {
  deadlineMilliseconds = (deadline < 1 ? 1 : deadline) * 1000;
  fatalCallback = callback;
  previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
  return true;
}

void writeToStandardError(const char* text, size_t length) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), text, length);
}

// The return addresses along the chain of saved frame pointers from fp,
// within the thread's stack (code built without frame pointers ends the
// chain early; every step is checked against the stack's bounds first).
const NT_TIB* threadInformationBlock() {
  // mingw's inline reading of the fs segment trips GCC's bounds check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  return reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
#pragma GCC diagnostic pop
}

int walkFramePointers(ULONG_PTR fp, void** frames, int maxFrames) {
  const NT_TIB* tib = threadInformationBlock();
  const ULONG_PTR low = reinterpret_cast<ULONG_PTR>(tib->StackLimit);
  const ULONG_PTR high = reinterpret_cast<ULONG_PTR>(tib->StackBase);
  int count = 0;
  while (count < maxFrames && fp >= low && fp + 2 * sizeof(ULONG_PTR) <= high &&
         fp % sizeof(ULONG_PTR) == 0) {
    const ULONG_PTR* frame = reinterpret_cast<const ULONG_PTR*>(fp);
    if (frame[1] == 0) break;
    frames[count++] = reinterpret_cast<void*>(frame[1]);
    if (frame[0] <= fp) break;  // the chain must go up the stack
    fp = frame[0];
  }
  return count;
}

int captureStack(void** frames, int maxFrames) {
  if (maxFrames <= 0) return 0;
  if (faultAddress == nullptr) {
    return CaptureStackBackTrace(1, static_cast<DWORD>(maxFrames), frames, nullptr);
  }
  // During a crash: the faulting instruction, then its callers, walked from
  // the faulting thread's registers, since a walk from the filter itself
  // does not reach past the system's exception dispatcher.
  frames[0] = faultAddress;
  int count = 1 + walkFramePointers(faultFramePointer, frames + 1, maxFrames - 1);
  if (count == 1) {
    count += CaptureStackBackTrace(1, static_cast<DWORD>(maxFrames - 1), frames + 1, nullptr);
  }
  return count;
}

void writeStackToStandardError(void* const* frames, int count) {
  writeFrames(GetStdHandle(STD_ERROR_HANDLE), frames, count, "\n");
}

bool appendStackToFile(const std::string& path, void* const* frames, int count) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The log files are text files: CR LF, as the file stream writes them.
  writeFrames(file, frames, count, "\r\n");
  CloseHandle(file);
  return true;
}

}  // namespace platform
}  // namespace sorvane
