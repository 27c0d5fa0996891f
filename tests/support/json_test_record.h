// A test-only record with every field type the decoder supports, shared by the JSON tests and
// the decode fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/decode.h"

namespace plek::json::testrecord {

// Serves Part both as a single nested field and as a vector element, with a text, an unsigned, a
// signed and a boolean member of its own.
struct Inner {
  std::string model;
  uint32_t cores = 0;
  int32_t delta = 0;
  bool on = false;
  // Part's defaulted comparison covers inner and inners, so it needs this one to exist.
  bool operator==(const Inner&) const = default;
};

// The pointer only selects the overload by type; it has no name and is not read. The list is kept
// by hand, so a new member has no JSON name until it is added here.
constexpr auto JsonFields(const Inner*) {
  return std::tuple{Field{"model", &Inner::model}, Field{"cores", &Inner::cores},
                    Field{"delta", &Inner::delta}, Field{"on", &Inner::on}};
}

// The descriptive part, flattened into Whole like a full record's NEW part.
struct Part {
  std::string name;
  std::string key;
  // Called "id" in JSON. Once flattened it sits beside Whole's "ID", two names that differ only in
  // letter case.
  std::string lower_id;
  uint32_t count = 0;
  int32_t offset = 0;
  bool flag = false;
  std::vector<std::string> texts;
  std::vector<uint32_t> counts;
  std::vector<int32_t> offsets;
  std::vector<bool> flags;
  std::vector<Inner> inners;
  std::vector<std::vector<std::string>> grid;
  Inner inner;
  bool operator==(const Part&) const = default;
};

constexpr auto JsonFields(const Part*) {
  return std::tuple{Field{"name", &Part::name, kOmitEmpty},
                    Field{"key", &Part::key, kOmitEmpty},
                    Field{"id", &Part::lower_id, kOmitEmpty},
                    Field{"count", &Part::count, kOmitEmpty},
                    Field{"offset", &Part::offset, kOmitEmpty},
                    Field{"flag", &Part::flag, kOmitEmpty},
                    Field{"texts", &Part::texts, kOmitEmpty},
                    Field{"counts", &Part::counts},
                    Field{"offsets", &Part::offsets},
                    Field{"flags", &Part::flags},
                    Field{"inners", &Part::inners},
                    Field{"grid", &Part::grid, kOmitEmpty},
                    Field{"inner", &Part::inner, kOmitEmpty}};
}

struct Whole {
  std::string id;
  Part part;
  bool operator==(const Whole&) const = default;
};

constexpr auto JsonFields(const Whole*) {
  // Flat takes no name, because Part's fields stand next to "ID" and not under a key of their own.
  return std::tuple{Field{"ID", &Whole::id}, Flat{&Whole::part}};
}

}  // namespace plek::json::testrecord
