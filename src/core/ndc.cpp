/*
 * Keeps a stack of diagnostic messages for each thread, reached through one thread-local slot
 * holding a heap-allocated ContextStack. The first push or an inherit creates the stack; clear,
 * remove and the pop that empties it free it, so a null pointer means no context. Except for
 * getDepth, the public stack operations run inside contained, so an exception is logged rather
 * than passed to the logging caller.
 */
#include <sorvane/ndc.h>

#include <exception>

#include "platform/platform.h"

namespace sorvane {

// fullText is the parent's whole text, a space and msg: pushing "a" and then "b" gives "a b", so
// get needs to read only the top entry. The parent pointer is not kept.
DiagnosticContext::DiagnosticContext(const std::string& msg, const DiagnosticContext* parent)
    : message(msg), fullText(parent != nullptr ? parent->fullText + " " + msg : msg) {}

DiagnosticContext::DiagnosticContext(const std::string& msg) : message(msg), fullText(msg) {}

namespace {

// Runs body; a failure is reported through the diagnostic channel with the
// operation's two messages and swallowed. Returns false when body threw.
template <class Body>
bool contained(const helpers::LogLogUser& user, const char* operation, Body body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    user.getLogLog().error(std::string("NDC::") + operation + "()- exception occured: " + e.what());
  } catch (...) {
    user.getLogLog().error(std::string("NDC::") + operation + "()- exception occured");
  }
  return false;
}

}  // namespace

NDC::NDC() : tlsIndex(0), hasSlot(false) {
  platform::ThreadSlot slot = 0;
  if (platform::threadSlotAllocate(&slot)) {
    tlsIndex = slot;
    hasSlot = true;
  } else {
    // Degrade rather than fail the process: without a slot no thread keeps a
    // context, and every event carries the empty context text.
    getLogLog().error("NDC::NDC()- no thread-local storage slot is left; contexts are disabled");
  }
}

NDC::~NDC() {
  if (hasSlot) platform::threadSlotFree(tlsIndex);
}

ContextStack* NDC::getPtr() {
  return hasSlot ? static_cast<ContextStack*>(platform::threadSlotGet(tlsIndex)) : nullptr;
}

// Takes ownership of stack but does not free the pointer it replaces; callers delete that first.
// Without a slot the stack is deleted here, so the caller must not use it afterwards.
void NDC::setPtr(ContextStack* stack) {
  if (hasSlot) {
    platform::threadSlotSet(tlsIndex, stack);
  } else {
    delete stack;
  }
}

void NDC::clear() {
  contained(*this, "clear", [this] {
    ContextStack* stack = getPtr();
    if (stack != nullptr) {
      delete stack;
      setPtr(nullptr);
    }
  });
}

ContextStack NDC::cloneStack() {
  ContextStack result;
  if (!contained(*this, "cloneStack", [this, &result] {
        ContextStack* stack = getPtr();
        if (stack != nullptr) result = *stack;
      })) {
    return ContextStack();
  }
  return result;
}

void NDC::inherit(const ContextStack& stack) {
  contained(*this, "inherit", [this, &stack] {
    delete getPtr();
    // The slot is emptied before the copy is made, because a throwing new would otherwise leave it
    // pointing at the deleted stack.
    setPtr(nullptr);
    setPtr(new ContextStack(stack));
  });
}

std::string NDC::get() {
  std::string text;
  if (!contained(*this, "get", [this, &text] {
        ContextStack* stack = getPtr();
        if (stack != nullptr && !stack->empty()) text = stack->top().fullText;
      })) {
    return std::string();
  }
  return text;
}

unsigned int NDC::getDepth() {
  ContextStack* stack = getPtr();
  return stack == nullptr ? 0 : static_cast<unsigned int>(stack->size());
}

std::string NDC::pop() {
  std::string message;
  if (!contained(*this, "pop", [this, &message] {
        ContextStack* stack = getPtr();
        if (stack == nullptr || stack->empty()) return;
        // Copied first, since pop destroys the entry that holds it.
        message = stack->top().message;
        stack->pop();
        if (stack->empty()) {
          delete stack;
          setPtr(nullptr);
        }
      })) {
    return std::string();
  }
  return message;
}

std::string NDC::peek() {
  std::string message;
  if (!contained(*this, "peek", [this, &message] {
        ContextStack* stack = getPtr();
        if (stack != nullptr && !stack->empty()) message = stack->top().message;
      })) {
    return std::string();
  }
  return message;
}

void NDC::push(const std::string& message) {
  contained(*this, "push", [this, &message] {
    ContextStack* stack = getPtr();
    if (stack == nullptr) {
      // Without a slot, setPtr would delete the new stack and the pushes below would use freed
      // memory.
      if (!hasSlot) return;
      stack = new ContextStack;
      // Stored before the first entry is pushed, so a push that throws leaves the stack owned by
      // the slot.
      setPtr(stack);
    }
    if (stack->empty()) {
      stack->push(DiagnosticContext(message, nullptr));
    } else {
      stack->push(DiagnosticContext(message, &stack->top()));
    }
  });
}

void NDC::remove() {
  contained(*this, "remove", [this] {
    delete getPtr();
    setPtr(nullptr);
  });
}

// Drops the newest entries: depth 5 with maxDepth 2 pops three. A maxDepth of 0 leaves an empty
// stack in the slot, one reason the readers test empty() as well as null.
void NDC::setMaxDepth(unsigned int maxDepth) {
  contained(*this, "setMaxDepth", [this, maxDepth] {
    ContextStack* stack = getPtr();
    if (stack == nullptr) return;
    while (stack->size() > maxDepth) stack->pop();
  });
}

NDC& getNDC() {
  // Kept for the life of the process (as every process-wide object of the
  // library), so that contexts work in code that runs while the process exits.
  static NDC* const singleton = new NDC;
  return *singleton;
}

NDCContextCreator::NDCContextCreator(const std::string& message) { getNDC().push(message); }

// Pops whatever is on top, so pushes made within the scope must be balanced before it ends.
NDCContextCreator::~NDCContextCreator() { getNDC().pop(); }

}  // namespace sorvane
