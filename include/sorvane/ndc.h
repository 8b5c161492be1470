/// @file
/// The nested diagnostic context: a per-thread stack of short texts that every
/// event logged from the thread carries.
#ifndef SORVANE_NDC_H
#define SORVANE_NDC_H

#include <deque>
#include <stack>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>

namespace sorvane {

namespace spi {
class EventCapture;
}

/// One entry of a context stack: the text pushed, and the full context up to
/// and including this entry (the entry below's full text, one blank, and the
/// message), joined once at push so that reading it costs one copy.
struct SORVANE_EXPORT DiagnosticContext {
  /// An entry for message on top of parent (null: the first entry).
  DiagnosticContext(const std::string& message, const DiagnosticContext* parent);
  /// The first entry of a stack: its full text is the message.
  explicit DiagnosticContext(const std::string& message);

  std::string message;  ///< the text pushed
  std::string fullText;  ///< the context up to and including this entry, as NDC::get returns it
};

/// A thread's context stack, the top entry last pushed.
typedef std::stack<DiagnosticContext, std::deque<DiagnosticContext> > ContextStack;

/// The process's nested diagnostic context. Every operation acts on the
/// calling thread's own stack, which lives in a per-thread slot: it is made
/// on the first push (or by inherit) and freed when it empties through pop, or
/// by clear, remove or inherit. A thread that never pushes owns nothing.
///
/// Thread-safe without locks: no thread can see another's stack; stacks move
/// between threads only as copies (cloneStack, then inherit). Operations never
/// throw: failures are reported through the diagnostic channel.
///
/// A thread that ends with a non-empty stack and was not started by sorvane
/// should call remove() first; the library does not free it.
class SORVANE_EXPORT NDC : public helpers::LogLogUser {
 public:
  ~NDC() override;
  NDC(const NDC&) = delete;
  NDC& operator=(const NDC&) = delete;

  /// Removes every entry; the thread's stack is freed.
  void clear();
  /// A copy of this thread's stack; empty when it has none.
  ContextStack cloneStack();
  /// Replaces this thread's stack by a copy of the given one.
  void inherit(const ContextStack& stack);
  /// The full text of the top entry, or "".
  std::string get();
  /// The number of entries on this thread's stack.
  unsigned int getDepth();
  /// Removes and returns the top entry's message, or "" when empty.
  std::string pop();
  /// The top entry's message, or "".
  std::string peek();
  /// Pushes message on this thread's stack.
  void push(const std::string& message);
  /// Frees this thread's stack; call before a thread ends.
  void remove();
  /// Removes entries from the top until at most maxDepth remain. Later pushes
  /// are not limited.
  void setMaxDepth(unsigned int maxDepth);

 private:
  NDC();
  ContextStack* getPtr();
  void setPtr(ContextStack* stack);

  unsigned long tlsIndex;  ///< the per-thread slot holding each thread's stack
  bool hasSlot;            ///< false when the process had no slot left

  friend SORVANE_EXPORT NDC& getNDC();
  friend class spi::EventCapture;  // reads the top's text without a copy (src/)
};

/// The process-wide NDC, created on first use.
SORVANE_EXPORT NDC& getNDC();

/// Pushes a message for the extent of a scope: push on construction, pop on
/// destruction.
class SORVANE_EXPORT NDCContextCreator {
 public:
  /// Pushes message on the calling thread's context.
  explicit NDCContextCreator(const std::string& message);
  ~NDCContextCreator();
  NDCContextCreator(const NDCContextCreator&) = delete;
  NDCContextCreator& operator=(const NDCContextCreator&) = delete;
};

}  // namespace sorvane

#endif  // SORVANE_NDC_H
