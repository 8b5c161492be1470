// The platform layer: everything sorvane needs from the operating system, in
// the library's own words. Only the files under src/platform/ include
// system headers; posix/ and win32/ each implement this header.
//
// Every function here is thread-safe unless its comment says otherwise.
#ifndef SORVANE_SRC_PLATFORM_PLATFORM_H
#define SORVANE_SRC_PLATFORM_PLATFORM_H

#include <cstddef>
#include <ctime>
#include <string>

#include <sorvane/helpers/mutex.h>

namespace sorvane {
namespace platform {

// --- Re-entrant mutex -------------------------------------------------------
// Allocates and initialises an unlocked re-entrant mutex; never returns null
// (throws std::bad_alloc when memory runs out).
thread::Mutex* mutexCreate();
// Destroys a mutex nobody holds. Null does nothing.
void mutexDestroy(thread::Mutex* mutex);
void mutexLock(thread::Mutex* mutex);
void mutexUnlock(thread::Mutex* mutex);

// --- Threads ----------------------------------------------------------------
typedef unsigned long (*ThreadEntry)(void* arg);

// Starts a detached thread running entry(arg). On success stores the new
// thread's operating-system id in *threadId before returning (the new
// thread may already be running) and returns true; on failure returns false
// and entry is never called.
bool startDetachedThread(ThreadEntry entry, void* arg, unsigned long* threadId);

// The calling thread's operating-system id: gettid() on Linux,
// GetCurrentThreadId() on Windows.
unsigned long currentThreadId();

// Gives up the rest of the time slice.
void yieldThread();

// Blocks for the given number of milliseconds (0 just yields the slice).
// Resumes after signals until the whole time has passed.
void sleepMilliseconds(unsigned long milliseconds);

// --- Per-thread slot --------------------------------------------------------
// A slot holds one pointer per thread, null for a thread that stored none.
// It neither owns nor frees what it points to.
typedef unsigned long ThreadSlot;
// Allocates a slot; returns false when the process has none left.
bool threadSlotAllocate(ThreadSlot* slot);
void threadSlotFree(ThreadSlot slot);
void* threadSlotGet(ThreadSlot slot);
void threadSlotSet(ThreadSlot slot, void* value);

// --- Time -------------------------------------------------------------------
// The wall clock: seconds since the epoch and milliseconds within the second.
void wallClock(long* seconds, long* milliseconds);

// Broken-down local or UTC time of a seconds value, on per-call storage.
// Returns false (leaving *out unspecified) when the C library cannot
// convert the value.
bool localTime(long seconds, struct tm* out);
bool utcTime(long seconds, struct tm* out);

// mktime: seconds of a broken-down local time, or -1.
long makeTime(struct tm* t);

// strftime into buffer; returns the length written without the NUL, or 0
// when the expansion does not fit. Conversions the C library does not know
// are copied as they stand on every platform (the Windows runtime would
// otherwise abort on them).
size_t formatTime(char* buffer, size_t size, const char* format, const struct tm* t);

// --- Files ------------------------------------------------------------------
// The modification time of a file, in whole seconds since the epoch.
// Returns false when the file cannot be queried.
bool fileModificationTime(const std::string& path, long* seconds);

// --- File system (log files) -----------------------------------------------
// (implemented in posix/files.cpp and win32/files.cpp)

// --- Sockets ----------------------------------------------------------------
// (implemented in posix/sockets.cpp and win32/sockets.cpp)
// Blocking TCP over IPv4: BSD sockets on POSIX, Windows Sockets 1.1 on
// Windows (started when the library loads, cleaned up when it unloads). A
// socket is the system's handle held as an unsigned 32-bit value;
// kInvalidSocketHandle (all bits set) means no socket. A handle is used by
// one thread at a time.

typedef unsigned int SocketHandle;  // 32 bits on every supported platform
const SocketHandle kInvalidSocketHandle = 0xFFFFFFFFu;

// The error code of the calling thread's last failed socket call: errno on
// POSIX, WSAGetLastError() on Windows. The functions below that close a
// socket after a failure keep the code of the failure, not of the close.
int socketLastError();

// Resolves a host name (through the system's resolver) or else a
// dotted-decimal text to an IPv4 address in network byte order, stored in
// *address. Returns false when the text is neither. Thread-safe; may block
// on the name service.
bool resolveIPv4(const std::string& host, unsigned int* address);

// A new TCP stream socket, or kInvalidSocketHandle.
SocketHandle socketCreate();

// Binds to the IPv4 address (network byte order; 0 is every interface) and
// port, then listens with the given backlog. No socket option is set.
// Returns false when the bind or the listen fails; the socket stays open.
bool socketBindAndListen(SocketHandle handle, unsigned int address, unsigned short port,
                         int backlog);

// Connects to the IPv4 address (network byte order) and port, trying again
// at once while the attempt is interrupted. Returns false on any other
// failure; the socket stays open.
bool socketConnect(SocketHandle handle, unsigned int address, unsigned short port);

// Switches Nagle's algorithm off (TCP_NODELAY = 1). Returns false on failure.
bool socketSetNoDelay(SocketHandle handle);
// Whether TCP_NODELAY is on; false when it cannot be queried.
bool socketNoDelay(SocketHandle handle);

// The local port a socket is bound to, or -1 when it cannot be queried.
int socketLocalPort(SocketHandle handle);

// Accepts one connection (no peer address requested); kInvalidSocketHandle
// on failure, at once for an invalid handle.
SocketHandle socketAccept(SocketHandle handle);

// Closes the socket; 0 on success, the platform's error result otherwise.
int socketClose(SocketHandle handle);

// One receive of at most size bytes into data: the number received (> 0),
// 0 when the peer closed the connection, or -1 on error. Interrupted calls
// are resumed.
long socketReceive(SocketHandle handle, char* data, std::size_t size);

// One send of at most size bytes from data: the number the system took
// (> 0; possibly fewer than size), or -1 on error. A peer that has gone away
// gives -1, never a SIGPIPE.
long socketSend(SocketHandle handle, const char* data, std::size_t size);

// Sends all size bytes by calling sendOnce(data, size) -> long (a count as
// socketSend gives it) again for whatever a partial send left. Returns the
// total, size, or -1 as soon as one call fails or takes nothing; a stream
// that failed part-way is then unusable, and the caller closes it.
template <class SendOnce>
long sendWhole(const char* data, std::size_t size, SendOnce sendOnce) {
  std::size_t total = 0;
  while (total < size) {
    const long sent = sendOnce(data + total, size - total);
    if (sent <= 0 || static_cast<std::size_t>(sent) > size - total) return -1;
    total += static_cast<std::size_t>(sent);
  }
  return static_cast<long>(total);
}

// --- Event log --------------------------------------------------------------
// (implemented in posix/eventlog.cpp and win32/eventlog.cpp)

}  // namespace platform
}  // namespace sorvane

#endif  // SORVANE_SRC_PLATFORM_PLATFORM_H
