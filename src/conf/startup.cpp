// Resolves the process's configuration during static initialisation, before main, from the real
// environment and the real files. Linked only into the program, never into the tests.
#include "conf/conf.h"
#include "logging/default_logger.h"

namespace plek::conf {
namespace {

struct StartupResolution {
  StartupResolution() { Resolve(ProcessSources(), logging::ConfigLog(), &GetConfig()); }
};

const StartupResolution kStartupResolution;

}  // namespace
}  // namespace plek::conf
