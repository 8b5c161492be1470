/// @file
/// PatternLayout: the configurable layout driven by a conversion pattern.
#ifndef SORVANE_PATTERNLAYOUT_H
#define SORVANE_PATTERNLAYOUT_H

#include <memory>
#include <string>
#include <vector>

#include <sorvane/config.h>
#include <sorvane/layout.h>

namespace sorvane {

namespace pattern {
class PatternConverter;
struct Step;
}

/// Formats events through a conversion pattern: literal text mixed with
/// specifiers of the form %[-][min][.max]X, where X is one of
///   c{n}  logger name (last n components)   d{fmt} UTC time   D{fmt} local time
///   F file  L line  l file:line  m message  n newline  p level  t thread  x NDC
///   X{key} one MDC value (nothing when unset)  X every MDC entry, {k1=v1, k2=v2}
/// and %% writes one percent sign. Times use strftime formats with %q/%Q for
/// milliseconds; the default is "%Y-%m-%d %H:%M:%S". A text longer than max
/// keeps its last max characters; a shorter one than min is padded with
/// blanks (on the right with "-").
///
/// The pattern is compiled once, at construction. Compilation never fails:
/// each malformed specifier is reported through the diagnostic channel and
/// written literally. Properties: "ConversionPattern" (or the deprecated
/// "Pattern"); with neither, construction throws std::runtime_error.
///
/// Immutable after construction; formatAndAppend is thread-safe, and
/// canFormatConcurrently says so for PatternLayout itself.
class SORVANE_EXPORT PatternLayout : public Layout {
 public:
  /// Compiles pattern.
  explicit PatternLayout(const std::string& pattern);
  /// Reads "ConversionPattern" (or "Pattern"); throws std::runtime_error with neither.
  explicit PatternLayout(const helpers::Properties& properties);
  ~PatternLayout() override;

  PatternLayout(const PatternLayout&) = delete;
  PatternLayout& operator=(const PatternLayout&) = delete;

  void formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) override;
  /// True for a PatternLayout itself, false for a derived class.
  bool canFormatConcurrently() const override;

  /// The pattern as given.
  const std::string& getPattern() const { return pattern; }

 protected:
  /// Compiles pattern into the converters; called once, by the constructors.
  void init(const std::string& pattern);

 private:
  std::string pattern;
  std::vector<std::unique_ptr<pattern::PatternConverter> > parsedPattern;
  /// parsedPattern as formatAndAppend walks it into an event text buffer.
  std::vector<pattern::Step> steps;
};

}  // namespace sorvane

#endif  // SORVANE_PATTERNLAYOUT_H
