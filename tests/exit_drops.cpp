// A program that ends while its collectors are away: a SyslogAppender over
// TCP and a SocketAppender, each with a long reconnection delay, drop every
// event. Returning from main closes them, and each must say then how many
// events it dropped (check_exit_drops.cmake reads the standard error).
#include <sorvane/sorvane.h>

#include <sstream>

namespace {

// A loopback port with no listener: one the system just gave out and took
// back.
int unusedPort() {
  sorvane::helpers::ServerSocket probe(0, "127.0.0.1");
  return probe.getLocalPort();
}

}  // namespace

int main() {
  std::ostringstream config;
  config << "sorvane.rootLogger=INFO, syslog, socket\n"
         << "sorvane.appender.syslog=sorvane::SyslogAppender\n"
         << "sorvane.appender.syslog.Transport=tcp\n"
         << "sorvane.appender.syslog.Host=127.0.0.1\n"
         << "sorvane.appender.syslog.Port=" << unusedPort() << "\n"
         << "sorvane.appender.syslog.ReconnectionDelay=600000\n"
         << "sorvane.appender.socket=sorvane::SocketAppender\n"
         << "sorvane.appender.socket.host=127.0.0.1\n"
         << "sorvane.appender.socket.port=" << unusedPort() << "\n"
         << "sorvane.appender.socket.ReconnectionDelay=600000\n";
  std::istringstream in(config.str());
  sorvane::PropertyConfigurator(in).configure();
  sorvane::Logger log = sorvane::Logger::getInstance("exit.drops");
  for (int i = 0; i < 1000; ++i) SORVANE_INFO(log, "event " << i);
  return 0;
}
