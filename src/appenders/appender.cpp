#include <sorvane/appender.h>

#include <exception>

#include <sorvane/helpers/stringhelper.h>
#include <sorvane/spi/factory.h>

#include "config/propertyvalues.h"
#include "core/eventtext.h"
#include "deferredwake.h"
#include "layoutreaders.h"
#include "platform/platform.h"

namespace sorvane {

namespace detail {
__thread DeferredWake deferredWake SORVANE_FAST_TLS = {nullptr, nullptr};
}  // namespace detail

ErrorHandler::~ErrorHandler() = default;

OnlyOnceErrorHandler::OnlyOnceErrorHandler() : firstError(true) {}

OnlyOnceErrorHandler::~OnlyOnceErrorHandler() = default;

void OnlyOnceErrorHandler::error(const std::string& message) {
  if (!firstError) return;
  getLogLog().error(message);
  firstError = false;
}

Appender::Appender()
    : layout(new SimpleLayout),
      threshold(NOT_SET_LOG_LEVEL),
      errorHandler(new OnlyOnceErrorHandler),
      closed(false) {}

Appender::Appender(helpers::Properties properties) : Appender() {
  if (properties.exists("layout")) {
    const std::string factoryName = properties.getProperty("layout");
    spi::LayoutFactory* factory = spi::getLayoutFactoryRegistry().get(factoryName);
    if (factory == nullptr) {
      getLogLog().error("Cannot find LayoutFactory: \"" + factoryName + "\"");
      return;
    }
    try {
      std::unique_ptr<Layout> newLayout =
          factory->makeObject(properties.getPropertySubset("layout."));
      if (newLayout) {
        layout = std::move(newLayout);
      } else {
        getLogLog().error("Failed to create appender: " + factoryName);
      }
    } catch (const std::exception& e) {
      getLogLog().error(std::string("Error while creating Layout: ") + e.what());
      return;
    }
  }

  if (properties.exists("Threshold")) {
    setThreshold(
        detail::readLevel("Appender::ctor()", properties, "Threshold", true, "no threshold"));
  }

  const helpers::Properties filterProperties = properties.getPropertySubset("filters.");
  helpers::SharedObjectPtr<spi::Filter> chain;
  for (int number = 1;; ++number) {
    const std::string key = helpers::integerToString(number);
    if (!filterProperties.exists(key)) break;
    const std::string factoryName = filterProperties.getProperty(key);
    spi::FilterFactory* factory = spi::getFilterFactoryRegistry().get(factoryName);
    if (factory == nullptr) {
      getLogLog().error("Appender::ctor()- Cannot find FilterFactory: " + factoryName);
      continue;
    }
    helpers::SharedObjectPtr<spi::Filter> created =
        factory->makeObject(filterProperties.getPropertySubset(key + "."));
    if (created.get() == nullptr) {
      getLogLog().error("Appender::ctor()- Failed to create filter: " + key);
    }
    if (chain.get() == nullptr) {
      chain = created;
    } else {
      chain->appendFilter(created);
    }
  }
  setFilter(chain);
}

Appender::Appender(Appender& source)
    : helpers::SharedObject(source),
      helpers::LogLogUser(source),
      layout(std::move(source.layout)),
      name(source.name),
      threshold(source.getThreshold()),
      filter(source.filter),
      errorHandler(std::move(source.errorHandler)),
      closed(source.isClosed()) {
  // The copy formats under its lock; the source has no layout left.
  if (source.layoutReaders) source.layoutReaders->publish(nullptr);
}

Appender& Appender::operator=(Appender& source) {
  if (this == &source) return *this;
  helpers::LogLogUser::operator=(source);
  // unique_ptr assignment deletes the previous object unless it is the very
  // one received, which cannot be: the source and target own distinct ones.
  if (source.layoutReaders) source.layoutReaders->publish(nullptr);
  if (layoutReaders) layoutReaders->publish(nullptr);
  layout = std::move(source.layout);
  errorHandler = std::move(source.errorHandler);
  name = source.name;
  setThreshold(source.getThreshold());
  closed.store(source.isClosed(), std::memory_order_relaxed);
  filter = source.filter;
  return *this;
}

Appender::~Appender() = default;

void Appender::destructorImpl() {
  getLogLog().debug("Destroying appender named [" + name + "].");
  if (!isClosed()) {
    close();
    closed.store(true, std::memory_order_relaxed);
  }
}

namespace {

// The layout that threads may use outside the lock, or null.
Layout* concurrentLayout(Layout* layout) {
  return layout != nullptr && layout->canFormatConcurrently() ? layout : nullptr;
}

}  // namespace

void Appender::formatEventsBeforeLock() {
  if (!layoutReaders) layoutReaders.reset(new detail::LayoutReaders);
  layoutReaders->publish(concurrentLayout(layout.get()));
}

bool Appender::getPreformattedText(const spi::InternalLoggingEvent& event, const char** text,
                                   std::size_t* length) const {
  const detail::EventText* const offered = detail::ThreadEventText::offered(this, &event);
  if (offered == nullptr) return false;
  *text = offered->data();
  *length = offered->size();
  return true;
}

void Appender::reportClosed() {
  getLogLog().error("Attempted to append to closed appender named [" + name + "].");
}

void Appender::doAppend(const spi::InternalLoggingEvent& event) {
  // The checks that need no lock come first, as they would under it; the
  // filter chain is walked only under the lock, so an appender with filters
  // takes the locked path.
  if (layoutReaders && !isClosed() && filter.get() == nullptr) {
    if (!isAsSevereAsThreshold(event.getLogLevel())) return;
    if (appendFormattedBeforeLock(event)) return;
  }
  {
    thread::Guard guard(objectMutex);
    if (isClosed()) {
      reportClosed();
      return;
    }
    if (!isAsSevereAsThreshold(event.getLogLevel())) return;
    if (spi::checkFilter(filter.get(), event) == spi::DENY) return;
    append(event);
  }
  detail::runDeferredWake();
}

bool Appender::appendFormattedBeforeLock(const spi::InternalLoggingEvent& event) {
  detail::ThreadEventText lease;
  detail::EventText* const text = lease.get();
  if (text == nullptr) return false;
  unsigned epoch;
  {
    // The layout stays alive while this thread formats with it, whatever
    // setLayout does meanwhile.
    detail::LayoutReaders::Reader reader(*layoutReaders);
    Layout* const used = reader.layout();
    if (used == nullptr) return false;
    epoch = reader.epochSeen();
    text->restart();
    used->formatAndAppend(text->stream(), event);
  }

  // Straight to the platform's lock: this is the one lock of the write.
  struct Lock {
    thread::MutexType mutex;
    explicit Lock(thread::MutexType m) : mutex(m) { platform::mutexLock(mutex); }
    ~Lock() { platform::mutexUnlock(mutex); }
  } lock(objectMutex);
  // Closed while the event was formatted: refused, as if it had taken the
  // lock after the close.
  if (isClosed()) {
    reportClosed();
    return true;
  }
  // A layout set meanwhile: append formats the event with it, under the
  // lock, so that what is written is always the current layout's text.
  // Otherwise append finds the text through the lease.
  if (layoutReaders->currentEpoch() == epoch) lease.offer(this, &event);
  append(event);
  return true;
}

std::string Appender::getName() { return name; }

void Appender::setName(const std::string& n) { name = n; }

void Appender::setErrorHandler(std::unique_ptr<ErrorHandler> eh) {
  if (!eh) {
    getLogLog().warn("You have tried to set a null error-handler.");
    return;
  }
  thread::Guard guard(objectMutex);
  if (eh.get() != errorHandler.get()) errorHandler = std::move(eh);
}

ErrorHandler* Appender::getErrorHandler() { return errorHandler.get(); }

void Appender::setLayout(std::unique_ptr<Layout> lo) {
  std::unique_ptr<Layout> old;
  unsigned oldEpoch = 0;
  bool readersMayUseOld = false;
  {
    thread::Guard guard(objectMutex);
    if (lo.get() == layout.get()) return;
    if (layoutReaders) {
      oldEpoch = layoutReaders->publishOnly(concurrentLayout(lo.get()));
      readersMayUseOld = true;
    }
    old = std::move(layout);
    layout = std::move(lo);
  }
  // Threads still formatting with the old layout outside the lock are
  // waited for before it is deleted, and without the lock: a layout that
  // logs into its own appender takes the lock from inside its formatting,
  // and must get it.
  if (readersMayUseOld) layoutReaders->waitForReadersOf(oldEpoch);
}

Layout* Appender::getLayout() { return layout.get(); }

void Appender::flush() {}

}  // namespace sorvane
