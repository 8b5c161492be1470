/*
 * Checks the filters that decide whether a logging event passes, first one by one and then linked
 * into chains. Small helpers turn verdicts into strings with one letter per level, so one
 * comparison covers a whole row of decisions and a mismatch shows which level differs. Real
 * filters are mostly built from property sets and asked either directly through decide or through
 * checkFilter, which walks a chain from its head. Where the walk or the lifetime of a chain is the
 * subject, a scripted filter with a fixed verdict reports how often it was asked and when it was
 * destroyed. The last tests copy and assign filters and follow who keeps the shared successors
 * alive.
 */
#include <sorvane/spi/filter.h>

#include <gtest/gtest.h>

#include "testing_support.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

using sorvane::LogLevel;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::ACCEPT;
using sorvane::spi::DENY;
using sorvane::spi::DenyAllFilter;
using sorvane::spi::Filter;
using sorvane::spi::FilterResult;
using sorvane::spi::InternalLoggingEvent;
using sorvane::spi::LogLevelMatchFilter;
using sorvane::spi::LogLevelRangeFilter;
using sorvane::spi::NEUTRAL;
using sorvane::spi::StringMatchFilter;
using sorvane::spi::checkFilter;
using sorvane_test::props;

namespace {

// Tests hold filters through this counting pointer. A filter goes when its last holder does, be
// that a variable in a test or the nextFilter link of its predecessor.
typedef SharedObjectPtr<Filter> FilterPtr;

// The standard levels from least to most severe. Verdict tables below list one
// letter per level in this order: A(ccept), D(eny), N(eutral).
const LogLevel kLevels[] = {sorvane::TRACE_LOG_LEVEL, sorvane::DEBUG_LOG_LEVEL,
                            sorvane::INFO_LOG_LEVEL,  sorvane::WARN_LOG_LEVEL,
                            sorvane::ERROR_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL,
                            sorvane::OFF_LOG_LEVEL};

char letter(FilterResult result) {
  switch (result) {
    case ACCEPT: return 'A';
    case DENY: return 'D';
    case NEUTRAL: return 'N';
  }
  // Reached only for a value outside the three enumerators. No expected string contains '?', so
  // such a verdict fails the comparison.
  return '?';
}

// Level tests leave the message at its default, text tests pass their own. It is a std::string, so
// a message may contain NUL bytes.
InternalLoggingEvent eventAt(LogLevel level, const std::string& message = "message") {
  return InternalLoggingEvent("test.logger", level, message, __FILE__, __LINE__);
}

// The filter's verdict on an event at each standard level, as letters.
std::string verdictsByLevel(const Filter& filter) {
  std::string verdicts;
  // The position of a letter gives the level: a filter that accepts only ERROR, the fifth entry of
  // kLevels, yields "NNNNANN".
  for (LogLevel level : kLevels) verdicts += letter(filter.decide(eventAt(level)));
  return verdicts;
}

// The chain's verdict at each standard level, as letters.
std::string chainVerdictsByLevel(const Filter* head) {
  std::string verdicts;
  // Unlike a single filter's string, this one should hold no N: a walk that ends without an
  // opinion comes back from checkFilter as ACCEPT.
  for (LogLevel level : kLevels) verdicts += letter(checkFilter(head, eventAt(level)));
  return verdicts;
}

// A filter with a fixed verdict that counts how often it is asked and records
// its destruction, so tests see how far a walk went and when a chain is freed.
// The count makes it single-threaded, unlike the filters of the library.
class ScriptedFilter : public Filter {
 public:
  // The counter behind destroyed must outlive the filter, because the destructor writes to it.
  // Null means the destruction is not recorded.
  explicit ScriptedFilter(FilterResult verdict, int* destroyed = nullptr)
      : result(verdict), destructions(destroyed) {}

  FilterResult decide(const InternalLoggingEvent&) const override {
    ++asked;
    return result;
  }

  int timesAsked() const { return asked; }

 protected:
  // Protected, so a test cannot delete a filter directly or put one on the stack; it goes when its
  // last holder releases it. The counter is incremented rather than set, which lets several
  // filters share one and the test read a total.
  ~ScriptedFilter() override {
    if (destructions != nullptr) ++*destructions;
  }

 private:
  FilterResult result;
  int* destructions;
  // Mutable because decide is const, yet has to count its calls.
  mutable int asked = 0;
};

// The filters of the chain starting at head, in order.
std::vector<const Filter*> chainOf(const Filter* head) {
  // The collected pointers hold nothing alive, so the result is usable only while the chain
  // exists. Comparing addresses proves which objects are linked and in what order, which equal
  // verdicts could not. A null head gives an empty vector.
  std::vector<const Filter*> chain;
  for (; head != nullptr; head = head->nextFilter.get()) chain.push_back(head);
  return chain;
}

// A null head is a valid chain without filters: nobody objects, so the event passes.
TEST(CheckFilter, EmptyChainAccepts) {
  EXPECT_EQ(checkFilter(nullptr, eventAt(sorvane::DEBUG_LOG_LEVEL)), ACCEPT);
}

TEST(CheckFilter, FirstOpinionDecidesAndLaterFiltersAreNotAsked) {
  struct Case {
    std::vector<FilterResult> chain;
    FilterResult expected;
    size_t asked;  // how many filters, from the head, are asked once
  };
  // A chain that is neutral to its end gives ACCEPT, as in the first and fourth rows. In {NEUTRAL,
  // ACCEPT, DENY} the first filter passes the event on, the second settles it and the DENY is
  // never consulted, hence two asked.
  const Case cases[] = {
      {{NEUTRAL}, ACCEPT, 1},
      {{ACCEPT}, ACCEPT, 1},
      {{DENY}, DENY, 1},
      {{NEUTRAL, NEUTRAL, NEUTRAL}, ACCEPT, 3},
      {{DENY, ACCEPT}, DENY, 1},
      {{ACCEPT, DENY}, ACCEPT, 1},
      {{NEUTRAL, ACCEPT, DENY}, ACCEPT, 2},
      {{NEUTRAL, NEUTRAL, DENY}, DENY, 3},
  };
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    // These pointers only observe. The chain behind head owns the filters, so the counts must be
    // read before head goes at the end of the turn.
    std::vector<ScriptedFilter*> filters;
    FilterPtr head;
    for (FilterResult verdict : cases[c].chain) {
      filters.push_back(new ScriptedFilter(verdict));
      // The first filter has no predecessor to be appended to, so it becomes the head; the later
      // ones are added through it.
      if (head.get() == nullptr) {
        head = filters.back();
      } else {
        head->appendFilter(filters.back());
      }
    }
    EXPECT_EQ(checkFilter(head.get(), eventAt(sorvane::INFO_LOG_LEVEL)), cases[c].expected);
    for (size_t i = 0; i < filters.size(); ++i) {
      // Checks both sides of the stopping point: filters before it were asked exactly once, those
      // after it not at all.
      EXPECT_EQ(filters[i]->timesAsked(), i < cases[c].asked ? 1 : 0) << "filter " << i;
    }
  }
}

TEST(DenyAllFilter, DeniesEveryLevelAndMessage) {
  FilterPtr filter(new DenyAllFilter());
  EXPECT_EQ(verdictsByLevel(*filter), "DDDDDDD");
  EXPECT_EQ(filter->decide(eventAt(sorvane::NOT_SET_LOG_LEVEL, "")), DENY);
  EXPECT_EQ(checkFilter(filter.get(), eventAt(sorvane::FATAL_LOG_LEVEL)), DENY);
}

// One row of a level table. The verdicts need exactly seven letters, one per entry of kLevels, or
// the comparison can never succeed.
struct LevelFilterCase {
  const char* description;
  Properties properties;
  const char* verdicts;  // TRACE DEBUG INFO WARN ERROR FATAL OFF
};

TEST(LogLevelMatchFilter, MatchesExactlyOneConfiguredLevel) {
  // Levels other than the configured one are neutral, never denied. On the configured level
  // AcceptOnMatch picks between A and D, so ERROR without that key gives D in fifth place. A name
  // that is not recognised leaves the filter without a level, and it then stays neutral
  // throughout.
  const LevelFilterCase cases[] = {
      {"no AcceptOnMatch key means false", props({{"LogLevelToMatch", "ERROR"}}), "NNNNDNN"},
      {"accepting", props({{"LogLevelToMatch", "ERROR"}, {"AcceptOnMatch", "true"}}), "NNNNANN"},
      {"level name in any case", props({{"LogLevelToMatch", "wArN"}, {"AcceptOnMatch", "TRUE"}}),
       "NNNANNN"},
      {"ALL is TRACE", props({{"LogLevelToMatch", "ALL"}, {"AcceptOnMatch", "true"}}), "ANNNNNN"},
      {"OFF", props({{"LogLevelToMatch", "OFF"}, {"AcceptOnMatch", "false"}}), "NNNNNND"},
      {"unknown name", props({{"LogLevelToMatch", "LOUD"}, {"AcceptOnMatch", "true"}}), "NNNNNNN"},
      {"name with blanks is unknown",
       props({{"LogLevelToMatch", " ERROR"}, {"AcceptOnMatch", "true"}}), "NNNNNNN"},
      {"no level", props({{"AcceptOnMatch", "true"}}), "NNNNNNN"},
  };
  for (const LevelFilterCase& c : cases) {
    SCOPED_TRACE(c.description);
    FilterPtr filter(new LogLevelMatchFilter(c.properties));
    EXPECT_EQ(verdictsByLevel(*filter), c.verdicts);
  }
}

TEST(LogLevelMatchFilter, WithoutLevelIsNeutralEvenOnUnsetLevelEvents) {
  FilterPtr defaulted(new LogLevelMatchFilter());
  EXPECT_EQ(verdictsByLevel(*defaulted), "NNNNNNN");
  // An event without a level must not count as a match for a filter without a level, although both
  // are unset.
  EXPECT_EQ(defaulted->decide(eventAt(sorvane::NOT_SET_LOG_LEVEL)), NEUTRAL);

  // Naming NOTSET outright is the same as naming no level. AcceptOnMatch is true here so that a
  // mistaken match would show up as ACCEPT.
  FilterPtr notSet(
      new LogLevelMatchFilter(props({{"LogLevelToMatch", "NOTSET"}, {"AcceptOnMatch", "true"}})));
  EXPECT_EQ(notSet->decide(eventAt(sorvane::NOT_SET_LOG_LEVEL)), NEUTRAL);
}

TEST(LogLevelRangeFilter, DeniesOutsideInclusiveBounds) {
  // The bounds come first: a level outside them is denied whatever AcceptOnMatch says, which only
  // picks between A and N inside. With a minimum of ERROR and a maximum of DEBUG each level breaks
  // at least one bound; INFO breaks both, so the row is all D.
  const LevelFilterCase cases[] = {
      {"minimum only", props({{"LogLevelMin", "WARN"}, {"AcceptOnMatch", "true"}}), "DDDAAAA"},
      {"maximum only", props({{"LogLevelMax", "INFO"}, {"AcceptOnMatch", "true"}}), "AAADDDD"},
      {"both bounds inclusive",
       props({{"LogLevelMin", "DEBUG"}, {"LogLevelMax", "ERROR"}, {"AcceptOnMatch", "true"}}),
       "DAAAADD"},
      {"one level",
       props({{"LogLevelMin", "info"}, {"LogLevelMax", "Info"}, {"AcceptOnMatch", "true"}}),
       "DDADDDD"},
      {"not accepting is neutral inside",
       props({{"LogLevelMin", "DEBUG"}, {"LogLevelMax", "ERROR"}}), "DNNNNDD"},
      {"minimum above maximum",
       props({{"LogLevelMin", "ERROR"}, {"LogLevelMax", "DEBUG"}, {"AcceptOnMatch", "true"}}),
       "DDDDDDD"},
      {"unknown minimum drops that bound",
       props({{"LogLevelMin", "LOUD"}, {"LogLevelMax", "WARN"}, {"AcceptOnMatch", "true"}}),
       "AAAADDD"},
      {"unknown maximum drops that bound",
       props({{"LogLevelMin", "INFO"}, {"LogLevelMax", "LOUD"}, {"AcceptOnMatch", "true"}}),
       "DDAAAAA"},
      {"no bounds, accepting", props({{"AcceptOnMatch", "true"}}), "AAAAAAA"},
      {"no bounds, no AcceptOnMatch key", props({}), "NNNNNNN"},
  };
  for (const LevelFilterCase& c : cases) {
    SCOPED_TRACE(c.description);
    FilterPtr filter(new LogLevelRangeFilter(c.properties));
    EXPECT_EQ(verdictsByLevel(*filter), c.verdicts);
  }
}

// The default constructor accepts, whereas an empty property set, in the last row of the table
// above, is neutral. The two ways of giving no settings are not interchangeable.
TEST(LogLevelRangeFilter, DefaultAcceptsEverything) {
  FilterPtr filter(new LogLevelRangeFilter());
  EXPECT_EQ(verdictsByLevel(*filter), "AAAAAAA");
  EXPECT_EQ(filter->decide(eventAt(sorvane::NOT_SET_LOG_LEVEL)), ACCEPT);
}

// The unset level lies below TRACE, so a minimum of TRACE is not the same as no minimum: it still
// shuts out events without a level. TRACE itself is inside, and neutral because AcceptOnMatch is
// missing.
TEST(LogLevelRangeFilter, LowestBoundStillDeniesUnsetLevelEvents) {
  FilterPtr filter(new LogLevelRangeFilter(props({{"LogLevelMin", "TRACE"}})));
  EXPECT_EQ(filter->decide(eventAt(sorvane::NOT_SET_LOG_LEVEL)), DENY);
  EXPECT_EQ(filter->decide(eventAt(sorvane::TRACE_LOG_LEVEL)), NEUTRAL);
}

TEST(StringMatchFilter, SearchesTheMessageExactly) {
  struct Case {
    const char* toMatch;
    const char* acceptOnMatch;
    // A std::string rather than a char pointer, so that the row with an embedded NUL keeps all
    // three of its bytes.
    std::string message;
    FilterResult expected;
  };
  // The text is looked for anywhere in the message, with case and blanks significant. An empty
  // text would be found in every message, but it counts as no text at all, so that row expects
  // NEUTRAL and not ACCEPT.
  const Case cases[] = {
      {"heartbeat", "false", "heartbeat", DENY},
      {"heartbeat", "false", "sent heartbeat #3 to peer", DENY},
      {"heartbeat", "false", "sent heart beat", NEUTRAL},
      {"heartbeat", "false", "heartbea", NEUTRAL},
      {"Disk", "true", "Disk full", ACCEPT},
      {"Disk", "true", "DISK full", NEUTRAL},
      {"Disk", "true", "disk full", NEUTRAL},
      {"full", "true", "Disk full", ACCEPT},
      {" a ", "true", "x a y", ACCEPT},  // kept as stored: blanks count
      {" a ", "true", "xa y", NEUTRAL},
      {"longer than it", "true", "longer", NEUTRAL},
      {"", "true", "anything", NEUTRAL},
      {"x", "true", "", NEUTRAL},
      {"b", "true", std::string("a\0b", 3), ACCEPT},  // bytes after a NUL are searched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.toMatch + "' in '" + c.message + "'");
    FilterPtr filter(new StringMatchFilter(
        props({{"StringToMatch", c.toMatch}, {"AcceptOnMatch", c.acceptOnMatch}})));
    EXPECT_EQ(filter->decide(eventAt(sorvane::INFO_LOG_LEVEL, c.message)), c.expected);
  }
}

TEST(StringMatchFilter, NeutralWithoutText) {
  FilterPtr defaulted(new StringMatchFilter());
  EXPECT_EQ(defaulted->decide(eventAt(sorvane::INFO_LOG_LEVEL, "anything")), NEUTRAL);
  // AcceptOnMatch is set while the text is missing, so a filter that treated the missing text as a
  // match would answer ACCEPT.
  FilterPtr missingKey(new StringMatchFilter(props({{"AcceptOnMatch", "true"}})));
  EXPECT_EQ(missingKey->decide(eventAt(sorvane::INFO_LOG_LEVEL, "anything")), NEUTRAL);
}

TEST(FilterProperties, AcceptOnMatchIsTrueOnlyForTrueInAnyCase) {
  const std::pair<const char*, bool> values[] = {
      {"true", true},   {"TRUE", true},   {"True", true},   {"tRuE", true},
      {"false", false}, {"yes", false},   {"1", false},     {"", false},
      {" true", false}, {"true ", false}, {"truth", false}, {"on", false},
  };
  for (const auto& value : values) {
    SCOPED_TRACE(std::string("AcceptOnMatch='") + value.first + "'");
    const bool accepts = value.second;
    // This event satisfies all three filters below: its level is INFO and its message contains
    // "match". The verdicts therefore depend on AcceptOnMatch alone.
    const InternalLoggingEvent event = eventAt(sorvane::INFO_LOG_LEVEL, "match me");

    FilterPtr match(new LogLevelMatchFilter(
        props({{"LogLevelToMatch", "INFO"}, {"AcceptOnMatch", value.first}})));
    EXPECT_EQ(match->decide(event), accepts ? ACCEPT : DENY);

    FilterPtr range(new LogLevelRangeFilter(
        props({{"LogLevelMin", "INFO"}, {"LogLevelMax", "INFO"}, {"AcceptOnMatch", value.first}})));
    // Without acceptance a range filter is neutral inside its bounds, whereas the two match
    // filters deny what they match. This is why the expectation differs from the other two.
    EXPECT_EQ(range->decide(event), accepts ? ACCEPT : NEUTRAL);

    FilterPtr text(
        new StringMatchFilter(props({{"StringToMatch", "match"}, {"AcceptOnMatch", value.first}})));
    EXPECT_EQ(text->decide(event), accepts ? ACCEPT : DENY);
  }
}

TEST(FilterChain, LevelMatchThenDenyAllLetsOnlyThatLevelThrough) {
  FilterPtr head(
      new LogLevelMatchFilter(props({{"LogLevelToMatch", "ERROR"}, {"AcceptOnMatch", "true"}})));
  head->appendFilter(new DenyAllFilter());
  // ERROR is accepted by the first filter, which ends the walk. The other six levels leave it
  // neutral and run into the denial behind it.
  EXPECT_EQ(chainVerdictsByLevel(head.get()), "DDDDADD");
}

TEST(FilterChain, DenyingStringMatchAloneDropsOnlyMatchingMessages) {
  FilterPtr head(
      new StringMatchFilter(props({{"StringToMatch", "heartbeat"}, {"AcceptOnMatch", "false"}})));
  EXPECT_EQ(checkFilter(head.get(), eventAt(sorvane::INFO_LOG_LEVEL, "heartbeat from 10.0.0.2")),
            DENY);
  // No filter follows, so the neutral verdict on a message without the text reaches the end of the
  // chain and becomes ACCEPT.
  EXPECT_EQ(checkFilter(head.get(), eventAt(sorvane::INFO_LOG_LEVEL, "connection lost")), ACCEPT);
  EXPECT_EQ(checkFilter(head.get(), eventAt(sorvane::INFO_LOG_LEVEL, "")), ACCEPT);
}

TEST(FilterChain, NeutralRangeLeavesTheVerdictToLaterFilters) {
  // WARN and above pass the range without a verdict; then only ERROR is
  // accepted and the rest denied.
  FilterPtr head(new LogLevelRangeFilter(props({{"LogLevelMin", "WARN"}})));
  head->appendFilter(
      new LogLevelMatchFilter(props({{"LogLevelToMatch", "ERROR"}, {"AcceptOnMatch", "true"}})));
  head->appendFilter(new DenyAllFilter());
  // The D letters have two sources: TRACE, DEBUG and INFO are stopped by the range, while WARN,
  // FATAL and OFF pass both earlier filters and are denied by the last.
  EXPECT_EQ(chainVerdictsByLevel(head.get()), "DDDDADD");
}

TEST(AppendFilter, AddsAtTheEndWhicheverFilterItIsCalledOn) {
  for (size_t callOn = 0; callOn < 3; ++callOn) {
    SCOPED_TRACE("appended through filter " + std::to_string(callOn));
    FilterPtr first(new ScriptedFilter(NEUTRAL));
    FilterPtr second(new ScriptedFilter(NEUTRAL));
    FilterPtr third(new ScriptedFilter(NEUTRAL));
    FilterPtr fourth(new DenyAllFilter());
    first->appendFilter(second);
    first->appendFilter(third);
    // The three possible starting points. With callOn 0 the end of the chain is two links away;
    // with callOn 2 the call is made on the last filter itself.
    const FilterPtr along[] = {first, second, third};
    along[callOn]->appendFilter(fourth);

    const std::vector<const Filter*> expected = {first.get(), second.get(), third.get(),
                                                 fourth.get()};
    EXPECT_EQ(chainOf(first.get()), expected);
    // Only the fourth filter has an opinion, so DENY shows that the walk really reaches it.
    EXPECT_EQ(checkFilter(first.get(), eventAt(sorvane::INFO_LOG_LEVEL)), DENY);
  }
}

TEST(AppendFilter, NullLeavesTheChainAsItWas) {
  FilterPtr first(new ScriptedFilter(NEUTRAL));
  FilterPtr second(new ScriptedFilter(NEUTRAL));
  first->appendFilter(second);
  first->appendFilter(FilterPtr());
  EXPECT_EQ(chainOf(first.get()), (std::vector<const Filter*>{first.get(), second.get()}));

  FilterPtr third(new DenyAllFilter());
  // A further append after the null one shows that the end of the chain is still found and that
  // nothing was put in between.
  first->appendFilter(third);
  EXPECT_EQ(chainOf(first.get()),
            (std::vector<const Filter*>{first.get(), second.get(), third.get()}));
}

TEST(FilterOwnership, ReleasingTheHeadReleasesTheChainExceptWhatOthersHold) {
  int destroyed = 0;
  // Declared outside the block, so that this reference outlives the head and holds the third
  // filter when the chain is released.
  FilterPtr keptElsewhere(new ScriptedFilter(NEUTRAL, &destroyed));
  {
    FilterPtr head(new ScriptedFilter(NEUTRAL, &destroyed));
    head->appendFilter(new ScriptedFilter(NEUTRAL, &destroyed));
    head->appendFilter(keptElsewhere);
    head->appendFilter(new ScriptedFilter(NEUTRAL, &destroyed));
  }
  // The head and its second filter went; the third survives and keeps the
  // fourth, which it still holds.
  EXPECT_EQ(destroyed, 2);
  // An assertion rather than an expectation, because the next line dereferences this pointer.
  ASSERT_NE(keptElsewhere->nextFilter.get(), nullptr);
  EXPECT_EQ(keptElsewhere->nextFilter->nextFilter.get(), nullptr);
  // Drops the last reference to the third filter, which in turn releases the fourth: two destroyed
  // before plus two now makes four.
  keptElsewhere = nullptr;
  EXPECT_EQ(destroyed, 4);
}

TEST(FilterOwnership, LongChainIsBuiltWalkedAndReleased) {
  int destroyed = 0;
  const int length = 1000;
  {
    FilterPtr head(new ScriptedFilter(NEUTRAL, &destroyed));
    Filter* last = head.get();
    // Starts at 1 because the head is already the first of the 1000. Each filter is appended
    // through the current last one, and last stays valid after next leaves scope because the chain
    // holds the filter by then.
    for (int i = 1; i < length; ++i) {
      FilterPtr next(new ScriptedFilter(NEUTRAL, &destroyed));
      last->appendFilter(next);
      last = next.get();
    }
    head->appendFilter(new DenyAllFilter());
    EXPECT_EQ(chainOf(head.get()).size(), static_cast<size_t>(length) + 1);
    EXPECT_EQ(checkFilter(head.get(), eventAt(sorvane::INFO_LOG_LEVEL)), DENY);
  }
  // The DenyAllFilter at the end does not report to the counter, so the total is 1000 although the
  // chain had 1001 filters.
  EXPECT_EQ(destroyed, length);
}

// Copy construction and assignment of a concrete filter: the copy decides
// like the original on every level and message, and shares its successor.
template <class T>
void expectCopiesDecideAlike(const Properties& properties) {
  // The messages cover empty text, a match, the same text in other case and no match. With seven
  // levels that makes 28 letters per filter, so a setting lost in copying has many places to show.
  const std::vector<std::string> messages = {"", "disk full", "DISK FULL", "other"};
  auto verdicts = [&messages](const Filter& filter) {
    std::string result;
    for (LogLevel level : kLevels) {
      for (const std::string& message : messages) {
        result += letter(filter.decide(eventAt(level, message)));
      }
    }
    return result;
  };

  // Counts only the two scripted successors, not the filters under test.
  int destroyed = 0;
  SharedObjectPtr<T> original(new T(properties));
  // The successor has no influence on the verdict strings, since decide is called on the one
  // filter and not on its chain.
  original->appendFilter(new ScriptedFilter(ACCEPT, &destroyed));
  const std::string expected = verdicts(*original);

  SharedObjectPtr<T> copy(new T(*original));
  EXPECT_EQ(verdicts(*copy), expected);
  EXPECT_EQ(copy->nextFilter.get(), original->nextFilter.get());

  SharedObjectPtr<T> assigned(new T());
  // The target gets a successor of its own first, so that the assignment has something to release.
  assigned->appendFilter(new ScriptedFilter(DENY, &destroyed));
  *assigned = *original;
  EXPECT_EQ(destroyed, 1);  // the target's old successor was released
  EXPECT_EQ(verdicts(*assigned), expected);
  EXPECT_EQ(assigned->nextFilter.get(), original->nextFilter.get());

  *assigned = *assigned;
  // Assigning a filter to itself must lose neither its settings nor its successor.
  EXPECT_EQ(verdicts(*assigned), expected);
  EXPECT_EQ(assigned->nextFilter.get(), original->nextFilter.get());

  // Each copy is a shared object of its own: releasing the original leaves
  // the copies and their common successor alive.
  original = nullptr;
  // Still 1, from the assignment above: the common successor has lost one of its three holders,
  // but copy and assigned keep it.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(verdicts(*copy), expected);
  copy = nullptr;
  assigned = nullptr;
  // The common successor goes only now, with the last filter that pointed to it.
  EXPECT_EQ(destroyed, 2);
}

TEST(FilterCopies, ShareSuccessorsAndCopyEverySetting) {
  {
    SCOPED_TRACE("LogLevelMatchFilter");
    expectCopiesDecideAlike<LogLevelMatchFilter>(
        props({{"LogLevelToMatch", "WARN"}, {"AcceptOnMatch", "false"}}));
  }
  {
    SCOPED_TRACE("LogLevelRangeFilter");
    // Acceptance is switched off here because a default range filter accepts: a copy that fell
    // back to the defaults would answer A everywhere instead of neutral from DEBUG to ERROR and D
    // outside.
    expectCopiesDecideAlike<LogLevelRangeFilter>(
        props({{"LogLevelMin", "DEBUG"}, {"LogLevelMax", "ERROR"}, {"AcceptOnMatch", "false"}}));
  }
  {
    SCOPED_TRACE("StringMatchFilter");
    expectCopiesDecideAlike<StringMatchFilter>(
        props({{"StringToMatch", "disk"}, {"AcceptOnMatch", "false"}}));
  }
}

// This filter takes no settings in these tests, so the copy is judged by its link and its fixed
// verdict.
TEST(FilterCopies, DenyAllCopySharesSuccessor) {
  FilterPtr successor(new ScriptedFilter(ACCEPT));
  SharedObjectPtr<DenyAllFilter> original(new DenyAllFilter());
  original->appendFilter(successor);
  SharedObjectPtr<DenyAllFilter> copy(new DenyAllFilter(*original));
  EXPECT_EQ(copy->nextFilter.get(), successor.get());
  EXPECT_EQ(copy->decide(eventAt(sorvane::INFO_LOG_LEVEL)), DENY);

  SharedObjectPtr<DenyAllFilter> assigned(new DenyAllFilter());
  *assigned = *original;
  EXPECT_EQ(assigned->nextFilter.get(), successor.get());
}

TEST(FilterCopies, CopyOfAMiddleFilterContinuesTheSameChain) {
  FilterPtr head(new ScriptedFilter(NEUTRAL));
  SharedObjectPtr<StringMatchFilter> middle(
      new StringMatchFilter(props({{"StringToMatch", "x"}, {"AcceptOnMatch", "true"}})));
  FilterPtr tail(new DenyAllFilter());
  // A plain pointer can be handed over because the reference count lives in the filter itself, so
  // middle and the link in the chain count together.
  head->appendFilter(middle.get());
  head->appendFilter(tail);

  FilterPtr copy(new StringMatchFilter(*middle));
  // The copy takes over the link to the tail but is not linked into the old chain: neither the
  // head nor the original middle filter appears in its walk.
  EXPECT_EQ(chainOf(copy.get()), (std::vector<const Filter*>{copy.get(), tail.get()}));
  EXPECT_EQ(checkFilter(copy.get(), eventAt(sorvane::INFO_LOG_LEVEL, "x")), ACCEPT);
  // "y" does not contain the text, so the copy is neutral and the shared tail denies.
  EXPECT_EQ(checkFilter(copy.get(), eventAt(sorvane::INFO_LOG_LEVEL, "y")), DENY);
}

}  // namespace
