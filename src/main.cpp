// Entry point of plek-scheduler. The run sequence is built on the modules under src/.
#include "logging/console_logger.h"

int main() {
  plek::logging::ConsoleLogger log;
  log.Info("plek-scheduler starting");
  return 0;
}
