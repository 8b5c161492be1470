/// @file
/// Layouts turn a logging event into text: the Layout base, SimpleLayout and
/// TTCCLayout. PatternLayout is in <sorvane/patternlayout.h>.
#ifndef SORVANE_LAYOUT_H
#define SORVANE_LAYOUT_H

#include <ostream>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

/// Writes one event's text to a stream. Every text appender owns exactly one
/// layout (it takes a std::unique_ptr<Layout>) and calls it under its own
/// lock, unless the layout declares with canFormatConcurrently that it may be
/// called from several threads at once: the file appenders then format each
/// event on the logging thread before they take their lock. The library's
/// layouts never change themselves in formatAndAppend and declare so.
class SORVANE_EXPORT Layout : public helpers::LogLogUser {
 public:
  Layout();
  /// The base reads no properties.
  explicit Layout(const helpers::Properties& properties);
  ~Layout() override;

  /// Writes the event's text to output. The stream's state is neither tested
  /// nor reset.
  virtual void formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) = 0;

  /// True when formatAndAppend may run on several threads at once (each with
  /// its own stream and event) and while the appender's lock is not held.
  /// The base returns false, so a layout that says nothing keeps being
  /// called under the lock only. The library's layouts return true for
  /// exactly their own class: a class derived from one of them is not known
  /// to be safe and returns false, unless it overrides this as well.
  virtual bool canFormatConcurrently() const;

 protected:
  LogLevelManager& llmCache;  ///< the process-wide level manager, for level names
};

/// "LEVEL - message\n".
class SORVANE_EXPORT SimpleLayout : public Layout {
 public:
  SimpleLayout();
  /// The layout has no keys; properties are ignored.
  explicit SimpleLayout(const helpers::Properties& properties);
  ~SimpleLayout() override;

  void formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) override;
  /// True for a SimpleLayout itself, false for a derived class.
  bool canFormatConcurrently() const override;
};

/// "time [thread] LEVEL logger <ndc> - message\n", with the time in the date
/// format (default "%m-%d-%y %H:%M:%S,%q") in local time or UTC.
///
/// Properties: "DateFormat" (replaces the format when present, even empty),
/// "Use_gmtime" (true for UTC).
class SORVANE_EXPORT TTCCLayout : public Layout {
 public:
  /// With the default date format, in UTC when use_gmtime.
  explicit TTCCLayout(bool use_gmtime = false);
  /// Reads "DateFormat" and "Use_gmtime".
  explicit TTCCLayout(const helpers::Properties& properties);
  ~TTCCLayout() override;

  void formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) override;
  /// True for a TTCCLayout itself, false for a derived class.
  bool canFormatConcurrently() const override;

  /// The strftime format of the time, with "%q" for milliseconds.
  const std::string& getDateFormat() const { return dateFormat; }
  /// Whether the time is shown in UTC rather than local time.
  bool getUseGmtime() const { return use_gmtime; }

 private:
  std::string dateFormat;
  bool use_gmtime;
};

}  // namespace sorvane

#endif  // SORVANE_LAYOUT_H
