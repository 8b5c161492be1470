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
#include <vector>

#include <sorvane/helpers/mutex.h>

// The library's per-thread variables on the logging path use the
// initial-exec model where the toolchain has it (ELF): reached with one
// instruction instead of a call into the dynamic loader. All the library's
// thread-local variables together take 272 bytes on x86-64 (the TLS
// segment), within the static TLS reserve that glibc keeps also for
// libraries loaded late with dlopen.
#if defined(__ELF__) && defined(__GNUC__)
#define SORVANE_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define SORVANE_FAST_TLS
#endif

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
// Takes the mutex exclusively when it is free or already held exclusively by
// the calling thread and returns true; returns false at once when another
// thread holds it, exclusively or shared. Never blocks, so it may be used on
// the crash path.
bool mutexTryLock(thread::Mutex* mutex);
// Shared holds: any number of threads may hold a mutex shared at once, while
// no thread holds it exclusively (mutexLock waits until the shared holders
// have left; mutexLockShared waits while another thread holds it
// exclusively). A thread holding the mutex exclusively may take it shared,
// which counts as one more exclusive hold; a thread holding it shared may
// take it shared again, but must not take it exclusively. Holds are released
// in reverse order of taking.
void mutexLockShared(thread::Mutex* mutex);
void mutexUnlockShared(thread::Mutex* mutex);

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

// True once the process has begun to exit and the system has ended every
// thread but the calling one (Windows, from DLL_PROCESS_DETACH at process
// exit on). Always false on POSIX, where other threads keep running until
// the process is gone. Code that runs then must not wait for another thread.
bool otherThreadsEndedByExit();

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

// Renames the file or folder from to the name to, and fails when to exists
// (or appears meanwhile): it never replaces anything. Returns false when
// nothing was renamed: from missing, to present, no permission, ...
// POSIX: renameat2 with RENAME_NOREPLACE; where the kernel or the file system
// refuses the flag, link + unlink; where hard links are refused too, rename
// after checking that to is absent (a small window remains there).
// Windows: MoveFileA, which never replaces.
bool renameNoReplace(const std::string& from, const std::string& to);

// True when something of that name exists: a file, a folder, a device.
bool pathExists(const std::string& path);

// Makes each missing folder on the way to the file path (not the file
// itself), from the outermost in; folders that exist are left alone. True
// when path's folder exists afterwards (a path without a folder: always).
// POSIX: mkdir with mode 0777 less the umask. Windows: CreateDirectoryA;
// both '/' and '\\' separate folders.
bool createParentFolders(const std::string& path);

// The size in bytes of what the name refers to (0 for a device); false when
// it cannot be queried.
bool fileSize(const std::string& path, long long* size);

// The names of the entries of a folder ("." and ".." left out), appended to
// *names in no particular order. False when the folder cannot be read.
bool listFolder(const std::string& folder, std::vector<std::string>* names);

// How many bytes a line feed becomes when a file stream opened in text mode
// writes it: 1 on POSIX, 2 on Windows (CR LF).
size_t textModeLineFeedBytes();

// The wall clock's test seam. While a test time is set, wallClock reads that
// fixed time instead of the system clock, so that calendar behaviour can be
// tested without waiting for real boundaries. For tests only.
void setWallClockForTesting(long seconds, long milliseconds);
void clearWallClockForTesting();
// True, with the fixed time stored in *seconds and *milliseconds, while a
// test time is set; false (nothing stored) otherwise.
bool testWallClock(long* seconds, long* milliseconds);

// --- Record files (the spool) ----------------------------------------------
// (implemented in posix/files.cpp and win32/files.cpp)
// Unbuffered files read and written at explicit offsets: every write is one
// system call straight into the system's cache, so what it wrote survives
// the end of the process (not a power cut, unless synced). A handle is used
// by one thread at a time.
struct RecordFile;

// Opens the file for reading and writing (creating it when create is true
// and it is missing); null on failure. Other handles may open, read and
// delete it meanwhile (Windows: FILE_SHARE_READ | WRITE | DELETE).
RecordFile* recordFileOpen(const std::string& path, bool create);
// Writes all size bytes at offset; false unless every byte was written.
bool recordFileWriteAt(RecordFile* file, long long offset, const char* data, size_t size);
// Reads up to size bytes at offset: the count read (0 at the end of the
// file), or -1 on error.
long recordFileReadAt(RecordFile* file, long long offset, char* data, size_t size);
// Forces the file's data to the storage device: fdatasync on POSIX,
// FlushFileBuffers on Windows. False on failure.
bool recordFileSync(RecordFile* file);
// Cuts (or extends) the file to size bytes.
bool recordFileTruncate(RecordFile* file, long long size);
// The file's current size in bytes; false when it cannot be queried.
bool recordFileSize(RecordFile* file, long long* size);
// Closes the handle. Null does nothing.
void recordFileClose(RecordFile* file);

// Takes an exclusive lock on the file at path (created when missing) and
// keeps it until lockFileRelease or the end of the process, whichever comes
// first, so that a killed process never leaves it behind. Null when another
// handle, of this process or another, holds it (or the file cannot be
// made). POSIX: flock(LOCK_EX | LOCK_NB); Windows: the file opened with no
// sharing at all.
RecordFile* lockFileAcquire(const std::string& path);
// Releases and closes a lock from lockFileAcquire. Null does nothing.
void lockFileRelease(RecordFile* lock);

// Deletes a file; false when nothing was deleted.
bool removeFile(const std::string& path);
// Creates a folder (one level); true when it exists afterwards.
bool createFolder(const std::string& path);
// Whether the name is a folder.
bool isFolder(const std::string& path);

// --- Signals (POSIX only) ---------------------------------------------------
// (implemented in posix/failure.cpp; Windows has no such signals)
#if !defined(_WIN32)
// Makes handler(signo) run whenever signo arrives (sigaction, SA_RESTART, so
// that interrupted system calls resume). The handler must be
// async-signal-safe. False when the signal cannot be caught.
bool catchSignal(int signo, void (*handler)(int));
#endif

// --- Fatal faults -------------------------------------------------------------
// (implemented in posix/failure.cpp and win32/failure.cpp)
// POSIX: SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL, through sigaction on
// the faulting thread. Windows: an exception nobody handled, through
// SetUnhandledExceptionFilter.

// What a fatal fault is, in the words of the failure handler's first line:
// "Fatal signal SIGSEGV (11) in thread 1234" or "Fatal exception 0xC0000005
// (EXCEPTION_ACCESS_VIOLATION) in thread 1234", without a line end.
struct FatalFault {
  char description[160];
};

// Runs on the faulting thread, inside the signal handler or the exception
// filter; what it may do is bounded by the deadline below.
typedef void (*FatalFaultCallback)(const FatalFault& fault);

// Installs callback for every fatal fault of the process, in front of the
// handlers installed before. Once the callback has returned (or the
// deadline has passed), the previous handlers are put back and the fault
// takes its course: the same signal is raised again (or the faulting
// instruction runs again), or the previous exception filter runs; so the
// process ends as it would have without the callback. A second fault while
// the callback runs goes straight to the default action. deadlineSeconds
// (at least 1) bounds the whole crash path: when it passes, the fault takes
// its default course at once, wherever the callback is. Returns false when
// the handlers cannot be installed. Call once.
bool installFatalFaultHandler(FatalFaultCallback callback, unsigned deadlineSeconds);

// Writes length bytes to standard error with one system write, no stream,
// no lock, no allocation: usable on the crash path.
void writeToStandardError(const char* text, size_t length);

// The return addresses of the calling thread's stack, innermost first, at
// most maxFrames of them; returns how many were stored. Call once outside a
// crash first (the installer does), so that a lazily loaded unwinder is
// loaded before it is needed.
int captureStack(void** frames, int maxFrames);

// One line per frame, with its module and offset (and symbol where known):
// to standard error, or appended to the named file. Neither allocates on
// POSIX (backtrace_symbols_fd); the file variant opens the file by name for
// appending and closes it again. appendStackToFile returns false when the
// file cannot be opened.
void writeStackToStandardError(void* const* frames, int count);
bool appendStackToFile(const std::string& path, void* const* frames, int count);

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
// port, then listens with the given backlog. POSIX sets SO_REUSEADDR first,
// so that a restarted server gets its port back at once; Windows sets no
// option (there SO_REUSEADDR would let another socket take the port).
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

// --- Sockets: bounded connects, idle checks, datagrams ----------------------
// (implemented in posix/sockets.cpp and win32/sockets.cpp)

// Connects a stream socket like socketConnect, but waits at most
// timeoutMilliseconds for the handshake (0 or less: wait as long as the
// system does), however large the value: a wait longer than one system call
// takes is made of several. The socket is switched to non-blocking mode for the attempt
// and back to blocking mode afterwards. Returns false when the attempt
// failed or did not finish in time; the socket stays open (the caller
// closes it: a half-open attempt is abandoned that way).
bool socketConnectWithin(SocketHandle handle, unsigned int address, unsigned short port,
                         long timeoutMilliseconds);

// A zero-time-out check of a connected stream socket that is only ever
// written to: true when the peer has hung up or reset the connection (or
// the socket reports an error), false while it looks alive. Data the peer
// sent is left unread and does not count as a hang-up.
bool socketPeerHasGone(SocketHandle handle);

// A new UDP socket, or kInvalidSocketHandle. Connect it with socketConnect
// to send with socketSend.
SocketHandle datagramSocketCreate();

// A new local (AF_UNIX) datagram socket connected to the socket at path, or
// kInvalidSocketHandle when it cannot be made or connected. POSIX only: on
// Windows it always fails.
SocketHandle localDatagramSocketConnect(const std::string& path);

// Binds a socket to the IPv4 address (network byte order) and port (0: the
// system chooses; see socketLocalPort). For datagram receivers.
bool socketBind(SocketHandle handle, unsigned int address, unsigned short port);

// Waits up to timeoutMilliseconds for data (or the end of the stream) to
// read, however large the value (0 or less: only checks); false when none
// came in time or on error.
bool socketWaitReadable(SocketHandle handle, long timeoutMilliseconds);

// Sets the socket's send buffer (SO_SNDBUF) to bytes, which also stops the
// system from growing it on its own. Returns false on failure.
bool socketSetSendBuffer(SocketHandle handle, int bytes);

// Asks the system to acknowledge what the socket receives at once rather
// than after its delayed-acknowledgement timer (Linux: TCP_QUICKACK, which
// lasts until the system falls back to delaying; call it after each
// receive). A peer that writes many small answers with Nagle's algorithm
// on holds all but the first until it sees that acknowledgement, so
// without this a request-answer protocol stalls for up to 40 ms at the end
// of each burst. Windows: an acknowledgement frequency of 1
// (SIO_TCP_SET_ACK_FREQUENCY), which lasts for the socket's life; where the
// system refuses it (before Windows 8), the delay stays.
void socketAcknowledgeNow(SocketHandle handle);

// Bounds every later blocking send on the socket to timeoutMilliseconds
// (SO_SNDTIMEO): a send that cannot go on for that long fails instead of
// waiting for a peer that stopped reading. Returns false on failure.
bool socketSetSendTimeout(SocketHandle handle, long timeoutMilliseconds);

// A local (AF_UNIX) datagram socket bound to path, which must not exist
// yet; kInvalidSocketHandle on failure. A receiver's end, for tests. POSIX
// only: on Windows it always fails.
SocketHandle localDatagramSocketBind(const std::string& path);

// --- TLS -------------------------------------------------------------------
// (implemented in posix/tls.cpp with OpenSSL 3 and in win32/tls.cpp with
// SChannel, the only files that include a TLS library's headers)
//
// A TLS session runs over a stream socket that is already connected (or
// accepted); it borrows the socket, which its owner closes after tlsClose.
// Every failure comes back with a text for the user in *error, starting with
// "TLS: " and naming the peer and the reason. A session is used by one
// thread at a time; different sessions may be used at once.

// What a client checks and presents.
struct TlsClientSettings {
  // A PEM file of the certificate authorities to trust; empty: the system's
  // store (OpenSSL's default paths; the Windows certificate store).
  std::string caFile;
  // The name the server's certificate must carry, also sent as SNI (not for
  // an IP address, which is checked against the certificate's IP SANs).
  std::string serverName;
  // A client certificate: PEM certificate and PEM key (POSIX only), or a
  // PKCS#12 file (.p12/.pfx, no password) with keyFile empty. Empty: none.
  std::string certFile;
  std::string keyFile;
  // false: the server's certificate and name are not checked at all.
  bool verify = true;
  // true: TLS 1.3 at least; false: TLS 1.2 at least.
  bool requireTls13 = false;
};

// What a server presents and asks for.
struct TlsServerSettings {
  std::string certFile;  // PEM (chain) or PKCS#12 with keyFile empty
  std::string keyFile;
  // Non-empty: a client certificate issued by one of these authorities is
  // required and checked.
  std::string clientCaFile;
};

class TlsSession;
class TlsServer;

// Runs the client handshake over the connected socket, within
// timeoutMilliseconds in all (0 or less: no bound), then checks the
// server's certificate as settings ask. When the server asked for a client
// certificate, it also waits (within the same bound, and for at most four
// times the handshake's duration or half a second) for the server's first
// record or hang-up after the handshake, so that a refusal of the client's
// certificate, which comes only then (TLS 1.3's alert; a collector that
// checks the certificate itself and hangs up), is seen here and not lost
// with the first writes. Returns the session, or null with the
// reason in *error; the socket is left in blocking mode either way. peer
// names the server in messages ("host:port").
TlsSession* tlsConnect(SocketHandle handle, const TlsClientSettings& settings,
                       const std::string& peer, long timeoutMilliseconds, std::string* error);

// Loads the server's certificate, key and client authorities once for many
// sessions; null with the reason in *error. A POSIX key file that others
// than its owner may read is refused.
TlsServer* tlsServerCreate(const TlsServerSettings& settings, std::string* error);
void tlsServerDestroy(TlsServer* server);
// Runs the server handshake over an accepted socket within
// timeoutMilliseconds; null with the reason in *error.
TlsSession* tlsAccept(TlsServer* server, SocketHandle handle, const std::string& peer,
                      long timeoutMilliseconds, std::string* error);

// Sends all size bytes, blocking as a plain socket send does: size, or -1
// when the connection failed (it is then unusable). Never raises SIGPIPE.
long tlsSend(TlsSession* session, const char* data, std::size_t size);
// One read of at most size bytes of application data: the count (> 0), 0
// at the end of the stream (close_notify or the peer's hang-up), -1 on
// error. Blocks until data comes.
long tlsReceive(TlsSession* session, char* data, std::size_t size);
// Whether decrypted data is waiting inside the session, so that a wait on
// the socket would not see it.
bool tlsHasPendingData(TlsSession* session);
// The negotiated protocol: "TLSv1.2" or "TLSv1.3".
std::string tlsProtocol(TlsSession* session);
// Sends close_notify without waiting (a full send buffer drops it) and
// frees the session; the socket stays open. Null does nothing.
void tlsClose(TlsSession* session);

// --- Process facts ----------------------------------------------------------
// The machine's host name as the system gives it; empty when unknown.
std::string hostName();
// The process id.
unsigned long processId();
// The file name of the running program, without its folder (and without
// ".exe" on Windows); empty when unknown.
std::string programName();

// --- Event log --------------------------------------------------------------
// (implemented in posix/eventlog.cpp and win32/eventlog.cpp)
//
// The operating system's log. On Windows it is the event log and the
// registry (advapi32). On Linux it is the system log: each report is one
// BSD-syslog datagram (facility user, the source as tag, the process id)
// sent to the local log socket, or over UDP to a "server" host[:port]
// (default port 514); the registry has an in-process counterpart. The
// local socket is /dev/log unless the environment variable
// SORVANE_SYSLOG_SOCKET names another path (ignored in set-user-id and
// set-group-id processes).

// Event types, as the Windows event log numbers them. On Linux they become
// the syslog severities err, warning and info; any other value is info.
const unsigned short kEventTypeError = 1;
const unsigned short kEventTypeWarning = 2;
const unsigned short kEventTypeInformation = 4;

// A copy of the security identifier of the user the process runs as,
// allocated zero-filled from the process heap; release it with
// releaseUserSid. Returns null when it cannot be obtained, and always on
// Linux, where syslog entries have no user field (the log daemon learns
// the sender's credentials from the local socket itself).
void* copyProcessUserSid();
// Frees a block from copyProcessUserSid. Null does nothing.
void releaseUserSid(void* sid);

// Registers source as an event source of log the first time it is seen.
// On Windows: creates the key <log>\<source> under HKEY_LOCAL_MACHINE's
// SYSTEM\CurrentControlSet\Services\EventLog and, only when the key is
// new, writes its message file, category and type values; an existing key
// is left as it is, so an administrator's values survive. On Linux: marks
// the pair as known within the process. Returns true when this call
// created the registration, false when it existed already or could not be
// created. Both names must be non-empty and free of backslashes and
// control characters; the caller checks that.
bool addEventSourceRegistration(const std::string& log, const std::string& source);

// Opens source for reporting on the named computer (empty: this one).
// Returns an opaque handle for reportEvent and closeEventSource, or null
// when the source cannot be opened (on Linux: the log socket does not
// exist or refuses, or the server cannot be resolved or has a bad port).
void* openEventSource(const std::string& server, const std::string& source);

// Writes one entry with the given type, category, event identifier, user
// (null for none) and text. Returns false when the entry could not be
// written. Not thread-safe for one handle: the caller serialises reports.
bool reportEvent(void* handle, unsigned short type, unsigned short category,
                 unsigned long eventId, void* userSid, const std::string& text);

// Closes a handle from openEventSource. Null does nothing.
void closeEventSource(void* handle);

// --- Console (standard output and standard error) -------------------------
// (implemented in posix/console.cpp and win32/console.cpp)

enum class StandardStream { Output, Error };

// True when the stream is a terminal: isatty on POSIX; on Windows a console
// (GetConsoleMode succeeds on its handle). A file or a pipe is not.
bool isTerminal(StandardStream stream);

// The colors a console appender gives its levels.
enum class TerminalColor { Default, Grey, Cyan, Green, Yellow, Red, BrightRed };

// Readies the stream's terminal for ANSI color sequences and says whether
// they work: always true on POSIX; on Windows it turns on virtual-terminal
// processing of the console and is true when the console accepts it (false
// on consoles older than Windows 10, and for a stream that is no console).
bool enableColorSequences(StandardStream stream);

// Sets the text color of the stream's console through the console API, for
// consoles without color sequences. Windows only: does nothing on POSIX, or
// when the stream is no console. Flush the stream's buffered text first.
void setConsoleColor(StandardStream stream, TerminalColor color);

}  // namespace platform
}  // namespace sorvane

#endif  // SORVANE_SRC_PLATFORM_PLATFORM_H
