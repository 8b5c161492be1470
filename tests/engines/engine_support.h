// Running a real syslog engine (rsyslog, syslog-ng) for a test: its own
// configuration, work folder and output file under the build tree, bound to
// a free loopback port, started unprivileged and never as the machine's
// daemon. The engine writes each message it parsed as one record of fields:
// fields separated by "|~|", each record ended by "~~~\n".
#ifndef SORVANE_TESTS_ENGINES_ENGINE_SUPPORT_H
#define SORVANE_TESTS_ENGINES_ENGINE_SUPPORT_H

#include <sorvane/helpers/socket.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace engine_test {

// The exit code CTest reads as "skipped".
const int kSkipped = 77;

typedef std::vector<std::string> Record;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// The complete records of an output file; an unfinished last one (the
// engine was killed while writing it) is left out.
inline std::vector<Record> readRecords(const std::string& path) {
  const std::string text = readFile(path);
  std::vector<Record> records;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find("~~~\n", start);
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    Record fields;
    std::string::size_type from = 0;
    for (;;) {
      const std::string::size_type separator = line.find("|~|", from);
      fields.push_back(line.substr(from, separator - from));
      if (separator == std::string::npos) break;
      from = separator + 3;
    }
    records.push_back(fields);
    start = end + 4;
  }
  return records;
}

// Polls condition every 10 ms for up to limit; whether it became true.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The snippet of docs/shipping.md fenced as ```fence, or empty.
inline std::string documentedSnippet(const std::string& fence) {
  const std::string doc = readFile(SORVANE_SOURCE_DIR "/docs/shipping.md");
  const std::string open = "```" + fence + "\n";
  const std::string::size_type start = doc.find(open);
  if (start == std::string::npos) return std::string();
  const std::string::size_type end = doc.find("```", start + open.size());
  return doc.substr(start + open.size(), end - start - open.size());
}

// Runs a command of the Unix shell and returns its exit status (-1 when it
// could not be run). The Windows build runs under wine, where a Unix program
// started with CreateProcess runs as a Unix process beside the Windows one;
// wine reports no exit status for it, so the shell writes its status to a
// file that is waited for.
#if defined(_WIN32)
inline std::string windowsArgument(const std::string& text) {
  // The quoting that the C runtime's command-line parser undoes.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

inline int shell(const std::string& command) {
  static std::atomic<int> counter{0};
  const std::string status = std::string(SORVANE_ENGINE_WORK_DIR) + "/shell-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++) + ".status";
  std::filesystem::create_directories(SORVANE_ENGINE_WORK_DIR);
  std::string line = "/bin/sh -c " +
                     windowsArgument("(" + command + ") </dev/null; echo $? >'" + status +
                                     ".part' && mv '" + status + ".part' '" + status + "'");
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 120000 && !std::filesystem::exists(status); waited += 10) {
    Sleep(10);
  }
  std::ifstream in(status);
  int code = -1;
  if (!(in >> code)) return -1;
  in.close();
  std::error_code ignored;
  std::filesystem::remove(status, ignored);
  return code;
}
#else
inline int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == -1 ? -1 : (status >> 8) & 0xFF;
}
#endif

inline int freePort() {
  sorvane::helpers::ServerSocket probe(0, "127.0.0.1");
  return probe.getLocalPort();
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A fresh folder for one test under the build tree's engine work folder.
inline std::string workFolder(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(SORVANE_ENGINE_WORK_DIR) / name;
#if defined(_WIN32)
  // The engines leave Unix sockets and symbolic links (openssl rehash),
  // which wine cannot remove (remove_all spins on them): the Unix side
  // clears the folder.
  shell("rm -rf '" + path.generic_string() + "'");
#else
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
#endif
  std::filesystem::create_directories(path);
  // Forward slashes, so that the Unix side reads the same path under wine.
  return path.generic_string();
}

// One engine process. start() runs the command in the background and
// waits until the TCP port accepts; kill() is SIGKILL, then waits until the
// process is gone. The destructor kills what is still running.
class EngineProcess {
 public:
  EngineProcess(std::string folder, int port) : folder_(std::move(folder)), port_(port) {}
  virtual ~EngineProcess() { kill(); }
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts the engine writing its records to output; false when it does
  // not listen within ten seconds (its own messages are in engine.out).
  bool start(const std::string& output) {
    output_ = output;
    const std::string config = writeConfiguration(output);
    const std::string pidFile = folder_ + "/shell.pid";
    const std::string command = "cd '" + folder_ + "' && (" + commandLine(config) + ") >>'" +
                                folder_ + "/engine.out' 2>&1 & echo $! >'" + pidFile + "'";
    if (shell(command) != 0) return false;
    std::istringstream(readFile(pidFile)) >> pid_;
    running_ = pid_ > 0;
    return running_ && waitFor([this] {
             sorvane::helpers::Socket probe("127.0.0.1", port_, 200);
             return probe.isOpen();
           });
  }

  // Stops the engine (SIGSTOP) without ending it: it reads nothing more.
  void pause() {
    if (running_) shell("kill -STOP " + std::to_string(pid_));
  }

  void kill() {
    if (!running_) return;
    running_ = false;
    const std::string pid = std::to_string(pid_);
    shell("kill -9 " + pid + " 2>/dev/null; while kill -0 " + pid +
          " 2>/dev/null; do sleep 0.01; done");
  }

  // The records the engine has written so far.
  std::vector<Record> records() const { return readRecords(output_); }

  // Waits until at least count records are written.
  bool waitForRecords(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) const {
    return waitFor([&] { return records().size() >= count; }, limit);
  }

  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  std::string diagnostics() const { return readFile(folder_ + "/engine.out"); }

 protected:
  // Writes the configuration for output and returns its path.
  virtual std::string writeConfiguration(const std::string& output) = 0;
  // The shell command that runs the engine in the foreground (exec'd, so
  // that the background job's pid is the engine's).
  virtual std::string commandLine(const std::string& config) const = 0;

  std::string folder_;
  int port_;
  std::string output_;

 private:
  long pid_ = 0;
  bool running_ = false;
};

// rsyslog with the configuration of docs/shipping.md on 127.0.0.1:port,
// writing fields per record: hostname, app-name, procid, msgid, structured
// data, msg, severity, facility.
class Rsyslog : public EngineProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/rsyslogd";

  // directQueue: no queue in rsyslog's memory, so that what it has read is
  // written before it reads more and a kill loses only what the kernel held.
  Rsyslog(std::string folder, int port, bool directQueue = true)
      : EngineProcess(std::move(folder), port), directQueue_(directQueue) {}

 protected:
  std::string writeConfiguration(const std::string& output) override {
    std::string snippet = documentedSnippet("rsyslog");
    snippet = replaceAll(snippet, "port=\"514\"",
                         "address=\"127.0.0.1\" port=\"" + std::to_string(port_) + "\"");
    const std::string config =
        "global(workDirectory=\"" + folder_ + "\")\n" + snippet +
        (directQueue_ ? "main_queue(queue.type=\"Direct\")\n" : "") +
        "template(name=\"fields\" type=\"string\"\n"
        "  string=\"%hostname%|~|%app-name%|~|%procid%|~|%msgid%|~|%structured-data%|~|%msg%|~|"
        "%syslogseverity%|~|%syslogfacility%~~~\\n\")\n"
        "action(type=\"omfile\" file=\"" +
        output + "\" template=\"fields\")\n";
    const std::string path = folder_ + "/rsyslog.conf";
    writeFile(path, config);
    return path;
  }
  std::string commandLine(const std::string& config) const override {
    return std::string("exec ") + kProgram + " -n -f '" + config + "' -i '" + folder_ +
           "/rsyslogd.pid'";
  }

 private:
  bool directQueue_;
};

// rsyslog with the imrelp snippet of docs/shipping.md on 127.0.0.1:port,
// writing one record per message: APP-NAME and MSG. With a tcpPort, imtcp
// listens there too and feeds the same ruleset, so that both transports
// can be measured against one collector.
class RelpRsyslog : public EngineProcess {
 public:
  RelpRsyslog(std::string folder, int port, int tcpPort = 0)
      : EngineProcess(std::move(folder), port), tcpPort_(tcpPort) {}

 protected:
  std::string writeConfiguration(const std::string& output) override {
    std::string snippet = documentedSnippet("rsyslog-relp");
    snippet = replaceAll(snippet, "port=\"20514\"",
                         "address=\"127.0.0.1\" port=\"" + std::to_string(port_) + "\"");
    snippet = replaceAll(snippet, "file=\"/var/log/sorvane.log\"",
                         "file=\"" + output + "\" template=\"fields\"");
    std::string config = "global(workDirectory=\"" + folder_ + "\")\n" +
                         "template(name=\"fields\" type=\"string\"\n"
                         "  string=\"%app-name%|~|%msg%~~~\\n\")\n" +
                         snippet;
    if (tcpPort_ != 0) {
      config += "module(load=\"imtcp\")\ninput(type=\"imtcp\" address=\"127.0.0.1\" port=\"" +
                std::to_string(tcpPort_) + "\" ruleset=\"sorvane\")\n";
    }
    const std::string path = folder_ + "/rsyslog.conf";
    writeFile(path, config);
    return path;
  }
  std::string commandLine(const std::string& config) const override {
    // A pid file left by a kill -9 would stop the restart.
    return "rm -f '" + folder_ + "/rsyslogd.pid'; exec /usr/sbin/rsyslogd -n -f '" + config +
           "' -i '" + folder_ + "/rsyslogd.pid'";
  }

 private:
  int tcpPort_;
};

}  // namespace engine_test

#endif  // SORVANE_TESTS_ENGINES_ENGINE_SUPPORT_H
