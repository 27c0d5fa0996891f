// FixedClock: a logging::Clock that always tells the one time it was given, so a test can spell
// out the lines a logger writes.
//
// Immutable after construction; any thread may call Now().
#pragma once

#include "logging/wall_clock.h"

namespace plek::testing {

class FixedClock final : public logging::Clock {
 public:
  explicit FixedClock(logging::WallTime t) : t_(t) {}
  // The time given at construction.
  logging::WallTime Now() const override { return t_; }

 private:
  logging::WallTime t_;
};

}  // namespace plek::testing
