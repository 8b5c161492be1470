/*
 * Discards each event handed to it; close does nothing, because the constructors here open nothing
 * to release.
 */
#include <sorvane/nullappender.h>

namespace sorvane {

NullAppender::NullAppender() = default;

NullAppender::NullAppender(const helpers::Properties& properties) : Appender(properties) {}

NullAppender::~NullAppender() { destructorImpl(); }

void NullAppender::close() {}

void NullAppender::append(const spi::InternalLoggingEvent&) {}

}  // namespace sorvane
