/// @file
/// Build-wide definitions: the export macro and the library version.
#ifndef SORVANE_CONFIG_H
#define SORVANE_CONFIG_H

/// SORVANE_EXPORT marks every class and function of the public interface.
/// Linux builds hide all other symbols; Windows builds export from
/// sorvane.dll and import into applications.
#if defined(_WIN32)
#  if defined(SORVANE_BUILDING_LIBRARY)
#    define SORVANE_EXPORT __declspec(dllexport)
#  else
#    define SORVANE_EXPORT __declspec(dllimport)
#  endif
#else
#  define SORVANE_EXPORT __attribute__((visibility("default")))
#endif

/// The major version of these headers: incompatible changes raise it.
#define SORVANE_VERSION_MAJOR 0
/// The minor version of these headers: compatible additions raise it.
#define SORVANE_VERSION_MINOR 1
/// The patch version of these headers: fixes alone raise it.
#define SORVANE_VERSION_PATCH 0

/// The version of these headers as one number, major * 10000 + minor * 100 +
/// patch (0.1.0 is 100, 1.2.3 is 10203), for tests at compile time:
/// `#if SORVANE_VERSION >= 10200`.
#define SORVANE_VERSION \
  (SORVANE_VERSION_MAJOR * 10000 + SORVANE_VERSION_MINOR * 100 + SORVANE_VERSION_PATCH)

namespace sorvane {

/// The version of the library loaded at run time, as "major.minor.patch"
/// ("0.1.0"); it may differ from SORVANE_VERSION when a program runs with
/// another build of the shared library than the headers it was compiled
/// with. The text is static and lives for the whole process. Thread-safe.
SORVANE_EXPORT const char* getVersionString();

}  // namespace sorvane

#endif  // SORVANE_CONFIG_H
