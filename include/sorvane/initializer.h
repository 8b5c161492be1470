/// @file
/// Library start-up: the built-in factories and the once-only initialiser.
#ifndef SORVANE_INITIALIZER_H
#define SORVANE_INITIALIZER_H

#include <sorvane/config.h>

namespace sorvane {

/// Registers the fourteen built-in factories (seven appenders, three layouts,
/// four filters) under their type names, such as "sorvane::FileAppender".
/// A name already taken keeps its factory.
SORVANE_EXPORT void registerStandardFactories();

/// Creates the process-wide objects in order (diagnostic channel, nested
/// diagnostic context, default hierarchy, factory registries with the
/// built-in factories). Runs when the library is loaded; later calls do
/// nothing. Thread-safe.
SORVANE_EXPORT void initializeLibrary();

/// Hands the delivery of every AsyncAppender over to the logging threads
/// during the program's own static destruction, while all of its threads
/// still run: what the AsyncAppenders queued is delivered then, and what is
/// logged later is delivered by its caller. Without it that would wait for
/// the library's unload, when on Windows the system has already ended every
/// other thread, possibly inside an appender.
///
/// `<sorvane/sorvane.h>` places one in every translation unit that includes
/// it, as `<iostream>` does with `std::ios_base::Init`; the last one
/// destroyed acts. A program need not make one itself. Thread-safe.
class SORVANE_EXPORT ExitDrain {
 public:
  /// Counts this object.
  ExitDrain() noexcept;
  /// The last one destroyed retires the AsyncAppenders' workers.
  ~ExitDrain();
  /// Not copyable.
  ExitDrain(const ExitDrain&) = delete;
  /// Not copyable.
  ExitDrain& operator=(const ExitDrain&) = delete;
};

}  // namespace sorvane

#endif  // SORVANE_INITIALIZER_H
