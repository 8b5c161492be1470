/// @file
/// Filters: verdicts on events, chained and walked by an appender before it
/// writes, and the four built-in filters.
#ifndef SORVANE_SPI_FILTER_H
#define SORVANE_SPI_FILTER_H

#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {
namespace spi {

/// A filter's verdict on one event.
enum FilterResult {
  DENY = 0,     ///< drop the event; later filters are not asked
  NEUTRAL = 1,  ///< no opinion; ask the next filter
  ACCEPT = 2    ///< let the event pass; later filters are not asked
};

/// One link of a filter chain. Filters are shared objects, created with new
/// and held by SharedObjectPtr<Filter>; each holds its successor, so
/// releasing the head releases the chain. A filter does not change after
/// construction (only its link grows while a chain is built), so one filter
/// may serve several appenders in parallel: decide is thread-safe.
class SORVANE_EXPORT Filter : public helpers::SharedObject {
 public:
  Filter();
  /// The copy shares the source's successors.
  Filter(const Filter& rhs);
  /// Takes the source's successors, as the copy does.
  Filter& operator=(const Filter& rhs);

  /// Appends filter at the end of the chain that starts here. Not
  /// thread-safe: chains are built before they are shared. A filter must not
  /// appear twice along one chain.
  void appendFilter(helpers::SharedObjectPtr<Filter> filter);

  /// The verdict of this filter alone on one event; thread-safe, changes nothing.
  virtual FilterResult decide(const InternalLoggingEvent& event) const = 0;

  helpers::SharedObjectPtr<Filter> nextFilter;  ///< the rest of the chain, null at its end

 protected:
  ~Filter() override;
};

/// The verdict of the chain starting at filter (null: an empty chain): the
/// first verdict that is not NEUTRAL, or ACCEPT. Never NEUTRAL. Walks plain
/// pointers; takes no references and allocates nothing.
SORVANE_EXPORT FilterResult checkFilter(const Filter* filter, const InternalLoggingEvent& event);

/// Denies every event. Registered as "sorvane::spi::DenyAllFilter".
class SORVANE_EXPORT DenyAllFilter : public Filter {
 public:
  DenyAllFilter();
  ///@{
  /// Copies (sharing the successors, as Filter's copy does).
  DenyAllFilter(const DenyAllFilter& rhs);
  DenyAllFilter& operator=(const DenyAllFilter& rhs);
  ///@}

  FilterResult decide(const InternalLoggingEvent& event) const override;

 protected:
  ~DenyAllFilter() override;
};

/// Matches one level: ACCEPT (or DENY when AcceptOnMatch is false) for an
/// event at exactly that level, NEUTRAL otherwise or when no level is set.
/// Properties: "LogLevelToMatch", "AcceptOnMatch" (false when missing).
/// Registered as "sorvane::spi::LogLevelMatchFilter".
class SORVANE_EXPORT LogLevelMatchFilter : public Filter {
 public:
  LogLevelMatchFilter();
  /// Reads "LogLevelToMatch" and "AcceptOnMatch".
  explicit LogLevelMatchFilter(const helpers::Properties& properties);
  ///@{
  /// Copies the settings; shares the successors, as Filter's copy does.
  LogLevelMatchFilter(const LogLevelMatchFilter& rhs);
  LogLevelMatchFilter& operator=(const LogLevelMatchFilter& rhs);
  ///@}

  FilterResult decide(const InternalLoggingEvent& event) const override;

 protected:
  ~LogLevelMatchFilter() override;

 private:
  void init();

  bool acceptOnMatch;
  LogLevel logLevelToMatch;
};

/// Matches a range of levels, both ends inclusive and each optional: DENY
/// outside it; inside, ACCEPT (or NEUTRAL when AcceptOnMatch is false).
/// Properties: "LogLevelMin", "LogLevelMax", "AcceptOnMatch".
/// Registered as "sorvane::spi::LogLevelRangeFilter".
class SORVANE_EXPORT LogLevelRangeFilter : public Filter {
 public:
  LogLevelRangeFilter();
  /// Reads "LogLevelMin", "LogLevelMax" and "AcceptOnMatch".
  explicit LogLevelRangeFilter(const helpers::Properties& properties);
  ///@{
  /// Copies the settings; shares the successors, as Filter's copy does.
  LogLevelRangeFilter(const LogLevelRangeFilter& rhs);
  LogLevelRangeFilter& operator=(const LogLevelRangeFilter& rhs);
  ///@}

  FilterResult decide(const InternalLoggingEvent& event) const override;

 protected:
  ~LogLevelRangeFilter() override;

 private:
  void init();

  bool acceptOnMatch;
  LogLevel logLevelMin;
  LogLevel logLevelMax;
};

/// Matches a text inside the message (exact, case-sensitive): ACCEPT (or
/// DENY when AcceptOnMatch is false) when found, NEUTRAL otherwise or when
/// either text is empty. Properties: "StringToMatch", "AcceptOnMatch".
/// Registered as "sorvane::spi::StringMatchFilter".
class SORVANE_EXPORT StringMatchFilter : public Filter {
 public:
  StringMatchFilter();
  /// Reads "StringToMatch" and "AcceptOnMatch".
  explicit StringMatchFilter(const helpers::Properties& properties);
  ///@{
  /// Copies the settings; shares the successors, as Filter's copy does.
  StringMatchFilter(const StringMatchFilter& rhs);
  StringMatchFilter& operator=(const StringMatchFilter& rhs);
  ///@}

  FilterResult decide(const InternalLoggingEvent& event) const override;

 protected:
  ~StringMatchFilter() override;

 private:
  void init();

  bool acceptOnMatch;
  std::string stringToMatch;
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_FILTER_H
