// Resolves the process's configuration during static initialisation, before main, from the real
// environment and the real files. Linked only into the program, never into the tests.
#include <unistd.h>

#include "conf/conf.h"
#include "logging/default_logger.h"

namespace plek::conf {
namespace {

struct StartupResolution {
  StartupResolution() {
    Sources sources;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      sources.environment.emplace_back(*entry);
    }
    Resolve(sources, logging::ConfigLog(), &GetConfig());
  }
};

const StartupResolution kStartupResolution;

}  // namespace
}  // namespace plek::conf
