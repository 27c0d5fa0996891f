// Resolves the process's configuration during static initialisation, before main, from the real
// environment and the real files. Linked only into the program, never into the tests.
#include "base/process_setup.h"
#include "conf/conf.h"
#include "logging/default_logger.h"

namespace plek::conf {
namespace {

struct StartupResolution {
  StartupResolution() {
    // Before the first log line: a closed standard output must not be taken over by a file.
    PrepareProcess();
    Resolve(ProcessSources(), logging::ConfigLog(), &GetConfig());
  }
};

const StartupResolution kStartupResolution;

}  // namespace
}  // namespace plek::conf
