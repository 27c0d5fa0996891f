#include "config_report.h"

#include "http/url.h"
#include "json/decode.h"

namespace plek::inspect {

std::string ConfigJson(const conf::Provenance& provenance) {
  std::string keys = "{";
  for (const auto& k : provenance.keys) {
    if (keys.size() > 1) keys.push_back(',');
    // Only the catalog URL can carry a password; the log level is shown as it is.
    const std::string value = k.key == "plek-catalog" ? http::RedactPassword(k.value) : k.value;
    keys.append(json::Quote(k.key))
        .append(":{\"value\":")
        .append(json::Quote(value))
        .append(",\"from\":")
        .append(json::Quote(k.origin))
        .append("}");
  }
  std::string warnings = "[";
  for (const auto& w : provenance.warnings) {
    if (warnings.size() > 1) warnings.push_back(',');
    warnings.append(json::Quote(w));
  }
  return "{\"keys\":" + keys + "},\"warnings\":" + warnings + "]}";
}

}  // namespace plek::inspect
