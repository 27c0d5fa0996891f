// The "config" member of the inspector's document: each key with its value (a password in the
// catalog URL hidden) and where it came from, and the warnings about the sources.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "conf/provenance.h"

namespace plek::inspect {

// {"keys":{"plek-catalog":{"value":...,"from":...},...},"warnings":[...]}, compact.
std::string ConfigJson(const conf::Provenance& provenance);

}  // namespace plek::inspect
