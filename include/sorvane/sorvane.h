// The whole public interface of sorvane.
#ifndef SORVANE_SORVANE_H
#define SORVANE_SORVANE_H

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/mutex.h>
#include <sorvane/helpers/nullpointerexception.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/loglevel.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#endif  // SORVANE_SORVANE_H
