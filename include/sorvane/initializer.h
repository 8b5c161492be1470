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

}  // namespace sorvane

#endif  // SORVANE_INITIALIZER_H
