/// @file
/// The whole public interface of sorvane.
#ifndef SORVANE_SORVANE_H
#define SORVANE_SORVANE_H

#include <sorvane/appender.h>
#include <sorvane/asyncappender.h>
#include <sorvane/config.h>
#include <sorvane/configurator.h>
#include <sorvane/configureandwatchthread.h>
#include <sorvane/consoleappender.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/failurehandler.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/appenderattachableimpl.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/mutex.h>
#include <sorvane/helpers/nullpointerexception.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/hierarchy.h>
#include <sorvane/hierarchylocker.h>
#include <sorvane/initializer.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/layout.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/loglevel.h>
#include <sorvane/mdc.h>
#include <sorvane/ndc.h>
#include <sorvane/nteventlogappender.h>
#include <sorvane/nullappender.h>
#include <sorvane/patternlayout.h>
#include <sorvane/rollingfileappender.h>
#include <sorvane/socketappender.h>
#include <sorvane/spi/appenderattachable.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/filter.h>
#include <sorvane/spi/loggerfactory.h>
#include <sorvane/spi/loggerimpl.h>
#include <sorvane/spi/loggingevent.h>
#include <sorvane/spi/objectregistry.h>
#include <sorvane/spi/rootlogger.h>
#include <sorvane/syslogappender.h>

#if !defined(SORVANE_BUILDING_LIBRARY)
namespace sorvane {
namespace {
// This translation unit's part in the drain at the program's exit (see
// ExitDrain); the library's own sources take no part, their objects are
// destroyed only at unload.
const ExitDrain exitDrain;
}  // namespace
}  // namespace sorvane
#endif

#endif  // SORVANE_SORVANE_H

