/*
 * Formats an event as one line of text in two fixed shapes, a short one and one with time, thread,
 * logger and context. The base constructors bind the log level manager that both formats use to
 * name levels. Each formatter writes its pieces to the stream in output order, keeping no state
 * between events.
 */
#include <sorvane/layout.h>

#include <typeinfo>

#include <sorvane/helpers/stringhelper.h>

#include "config/propertyvalues.h"

namespace sorvane {

namespace {

const char* const defaultTtccDateFormat = "%m-%d-%y %H:%M:%S,%q";

// Writes the bytes of text as they are: unlike operator<<, ignores any field
// width left set on the stream.
void writeText(std::ostream& output, const std::string& text) {
  output.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

Layout::Layout() : llmCache(getLogLevelManager()) {}

Layout::Layout(const helpers::Properties&) : llmCache(getLogLevelManager()) {}

Layout::~Layout() = default;

bool Layout::canFormatConcurrently() const { return false; }

SimpleLayout::SimpleLayout() = default;

SimpleLayout::SimpleLayout(const helpers::Properties& properties) : Layout(properties) {}

SimpleLayout::~SimpleLayout() = default;

// typeid sees the dynamic type, so a class derived from this one gets false unless it overrides
// the method itself.
bool SimpleLayout::canFormatConcurrently() const { return typeid(*this) == typeid(SimpleLayout); }

void SimpleLayout::formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) {
  writeText(output, llmCache.toString(event.getLogLevel()));
  output.write(" - ", 3);
  writeText(output, event.getMessage());
  output.put('\n');
}

TTCCLayout::TTCCLayout(bool useGmtime) : dateFormat(defaultTtccDateFormat), use_gmtime(useGmtime) {}

TTCCLayout::TTCCLayout(const helpers::Properties& properties)
    : Layout(properties), dateFormat(defaultTtccDateFormat), use_gmtime(false) {
  // The initializer list has already set the default, so a missing DateFormat leaves it in place.
  if (properties.exists("DateFormat")) dateFormat = properties.getProperty("DateFormat");
  use_gmtime = detail::readBoolean("TTCCLayout::ctor()", properties, "Use_gmtime", false, false);
}

TTCCLayout::~TTCCLayout() = default;

bool TTCCLayout::canFormatConcurrently() const { return typeid(*this) == typeid(TTCCLayout); }

void TTCCLayout::formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) {
  // The finished line reads "time [thread] LEVEL logger <ndc> - message"; the brackets are written
  // even when the text between them is empty.
  writeText(output, event.getTimestamp().getFormattedTime(dateFormat, use_gmtime));
  output.write(" [", 2);
  writeText(output, event.getThread());
  output.write("] ", 2);
  writeText(output, llmCache.toString(event.getLogLevel()));
  output.put(' ');
  writeText(output, event.getLoggerName());
  output.write(" <", 2);
  writeText(output, event.getNDC());
  output.write("> - ", 4);
  writeText(output, event.getMessage());
  output.put('\n');
}

}  // namespace sorvane
