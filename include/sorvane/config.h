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

#define SORVANE_VERSION_MAJOR 0
#define SORVANE_VERSION_MINOR 1
#define SORVANE_VERSION_PATCH 0

#endif  // SORVANE_CONFIG_H
