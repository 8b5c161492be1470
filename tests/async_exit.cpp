// A program that logs 10,000 events through an AsyncAppender to a buffered
// file and returns from main without shutting the library down: everything
// it logged must be in the file, once. Usage: async_exit FILE
//
// Built twice: as it is, the events are delivered during the program's
// static destruction (the ExitDrain that <sorvane/sorvane.h> places);
// with ASYNC_EXIT_AT_UNLOAD it includes only the headers it uses, so that
// the library's unload delivers them, taking delivery over from a worker
// that still runs.
#if defined(ASYNC_EXIT_AT_UNLOAD)
#include <sorvane/asyncappender.h>
#include <sorvane/fileappender.h>
#include <sorvane/logger.h>
#include <sorvane/patternlayout.h>
#else
#include <sorvane/sorvane.h>
#endif

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sorvane::helpers::SharedObjectPtr<sorvane::FileAppender> file(
      new sorvane::FileAppender(argv[1], std::ios::trunc, false));
  file->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%m%n")));
  sorvane::helpers::SharedObjectPtr<sorvane::AsyncAppender> async(new sorvane::AsyncAppender);
  async->addAppender(file);
  sorvane::Logger logger = sorvane::Logger::getInstance("exit.async");
  logger.addAppender(async);
  for (int i = 0; i < 10000; ++i) {
    logger.log(sorvane::INFO_LOG_LEVEL, "event " + std::to_string(i));
  }
  return 0;
}
