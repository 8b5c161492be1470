/// @file
/// NullAppender: accepts events and discards them.
#ifndef SORVANE_NULLAPPENDER_H
#define SORVANE_NULLAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>

namespace sorvane {

/// A destination that writes nothing, while its threshold, filters and
/// layout are built and applied as for any appender. Its close does not mark
/// it closed, so events after close are still discarded silently.
/// Registered as "sorvane::NullAppender". Thread-safe.
class SORVANE_EXPORT NullAppender : public Appender {
 public:
  NullAppender();
  /// Reads the keys of every appender; a NullAppender has none of its own.
  explicit NullAppender(const helpers::Properties& properties);

  void close() override;

 protected:
  ~NullAppender() override;
  void append(const spi::InternalLoggingEvent& event) override;
};

}  // namespace sorvane

#endif  // SORVANE_NULLAPPENDER_H
