/// @file
/// JsonLayout: each event as one JSON object on one line (JSON lines).
#ifndef SORVANE_JSONLAYOUT_H
#define SORVANE_JSONLAYOUT_H

#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/layout.h>

#include <ostream>
#include <string>

namespace sorvane {

/// Writes each event as one JSON object followed by a line feed, the form
/// log shippers tail. Keys, in this order:
///   "time"    RFC 3339 in UTC with microseconds, "2021-03-04T05:06:07.045000Z";
///   "level"   the level's name, as %p of PatternLayout prints it;
///   "logger", "thread", "message";
///   "ndc"     only when the nested context is not empty;
///   "mdc"     an object of the captured mapped context, only when not empty;
///   "file", "line" (a number) only with IncludeLocation.
/// Strings are escaped as RFC 8259 requires: quotes, backslash and every
/// control character (as \\u00XX). Bytes that are not valid UTF-8 become
/// U+FFFD, one per maximal subpart of an ill-formed sequence (as the WHATWG
/// decoder does), so every line is valid JSON whatever the message holds.
///
/// Properties: "IncludeLocation" (true adds file and line; default false).
/// Registered as "sorvane::JsonLayout".
///
/// Immutable after construction; formatAndAppend is thread-safe.
class SORVANE_EXPORT JsonLayout : public Layout {
 public:
  /// A layout that adds the location when includeLocation is true.
  explicit JsonLayout(bool includeLocation = false);
  /// A layout configured from properties ("IncludeLocation").
  explicit JsonLayout(const helpers::Properties& properties);
  ~JsonLayout() override;

  /// Writes the event's JSON object and a line feed to output.
  void formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) override;
  /// True for a JsonLayout itself, false for a derived class.
  bool canFormatConcurrently() const override;

  /// True when "file" and "line" are written.
  bool getIncludeLocation() const { return includeLocation; }

  /// Appends text to out as the contents of a JSON string (without the
  /// quotes), escaped and with ill-formed UTF-8 replaced as described above.
  static void appendEscaped(std::string& out, const std::string& text);

 private:
  bool includeLocation;
};

}  // namespace sorvane

#endif  // SORVANE_JSONLAYOUT_H
