#include <sorvane/loglevel.h>

#include <atomic>

#include <sorvane/helpers/stringhelper.h>

namespace sorvane {

// The chains only grow, at their ends. Readers walk them without a lock
// while a push may be appending: each link is published with a release
// compare-and-swap and read with an acquire load.
struct LogLevelManager::ToStringNode {
  explicit ToStringNode(LogLevelToStringMethod m) : method(m), next(nullptr) {}
  const LogLevelToStringMethod method;
  std::atomic<ToStringNode*> next;
};

struct LogLevelManager::FromStringNode {
  explicit FromStringNode(StringToLogLevelMethod m) : method(m), next(nullptr) {}
  const StringToLogLevelMethod method;
  std::atomic<FromStringNode*> next;
};

namespace {

std::string defaultToStringMethod(LogLevel level) {
  switch (level) {
    case OFF_LOG_LEVEL: return "OFF";
    case FATAL_LOG_LEVEL: return "FATAL";
    case ERROR_LOG_LEVEL: return "ERROR";
    case WARN_LOG_LEVEL: return "WARN";
    case INFO_LOG_LEVEL: return "INFO";
    case DEBUG_LOG_LEVEL: return "DEBUG";
    case TRACE_LOG_LEVEL: return "TRACE";
    case NOT_SET_LOG_LEVEL: return "NOTSET";
    default: return std::string();
  }
}

LogLevel defaultFromStringMethod(const std::string& name) {
  const std::string upper = helpers::toUpper(name);
  if (upper == "ALL" || upper == "TRACE") return TRACE_LOG_LEVEL;
  if (upper == "DEBUG") return DEBUG_LOG_LEVEL;
  if (upper == "INFO") return INFO_LOG_LEVEL;
  if (upper == "WARN") return WARN_LOG_LEVEL;
  if (upper == "ERROR") return ERROR_LOG_LEVEL;
  if (upper == "FATAL") return FATAL_LOG_LEVEL;
  if (upper == "OFF") return OFF_LOG_LEVEL;
  return NOT_SET_LOG_LEVEL;
}

template <class Node>
void freeChain(Node* node) {
  while (node != nullptr) {
    Node* next = node->next.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
}

template <class Node>
void appendToChain(Node* head, Node* node) {
  // Concurrent pushes race for the same last link; the loser walks on.
  Node* last = head;
  for (;;) {
    Node* expected = nullptr;
    if (last->next.compare_exchange_weak(expected, node, std::memory_order_release,
                                         std::memory_order_acquire)) {
      return;
    }
    if (expected != nullptr) last = expected;
  }
}

}  // namespace

LogLevelManager::LogLevelManager()
    : toStringChain(new ToStringNode(defaultToStringMethod)),
      fromStringChain(new FromStringNode(defaultFromStringMethod)) {}

LogLevelManager::~LogLevelManager() {
  freeChain(toStringChain);
  freeChain(fromStringChain);
}

std::string LogLevelManager::toString(LogLevel level) const {
  for (const ToStringNode* node = toStringChain; node != nullptr;
       node = node->next.load(std::memory_order_acquire)) {
    std::string name = node->method(level);
    if (!name.empty()) return name;
  }
  return "UNKNOWN";
}

LogLevel LogLevelManager::fromString(const std::string& name) const {
  for (const FromStringNode* node = fromStringChain; node != nullptr;
       node = node->next.load(std::memory_order_acquire)) {
    const LogLevel level = node->method(name);
    if (level != NOT_SET_LOG_LEVEL) return level;
  }
  return NOT_SET_LOG_LEVEL;
}

void LogLevelManager::pushToStringMethod(LogLevelToStringMethod method) {
  appendToChain(toStringChain, new ToStringNode(method));
}

void LogLevelManager::pushFromStringMethod(StringToLogLevelMethod method) {
  appendToChain(fromStringChain, new FromStringNode(method));
}

LogLevelManager& getLogLevelManager() {
  // Thread-safe static initialisation: the first use may come from any
  // thread. Kept for the life of the process, for code that logs while it
  // exits.
  static LogLevelManager* const manager = new LogLevelManager;
  return *manager;
}

}  // namespace sorvane
