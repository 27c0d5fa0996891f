#include "catalog_server/server_flags.h"

#include <charconv>

namespace plek::catalog {
namespace {

bool ParseInt(const std::string& text, long long min, long long max, long long* value) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return false;
  *value = n;
  return true;
}

Rule& RuleFor(ServerFlags* flags, const std::string& path) {
  for (auto& [p, rule] : flags->rules) {
    if (p == path) return rule;
  }
  flags->rules.emplace_back(path, Rule());
  return flags->rules.back().second;
}

// Splits "PATH=VALUE" at the first "=".
bool SplitPathValue(const std::string& text, std::string* path, std::string* value) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  *path = text.substr(0, equals);
  *value = text.substr(equals + 1);
  return true;
}

Status Bad(const std::string& flag, const std::string& value) {
  return Status::Error("bad value for " + flag + ": \"" + value + "\"");
}

}  // namespace

const char kServerUsage[] =
    "usage: catalog-server [--data DIR] [--port N] [--port-file FILE] [--log FILE]\n"
    "                      [--cert PEM --key PEM] [--set-cookie VALUE]... [--gzip] [--delay-ms N]\n"
    "                      [--status PATH=CODE]... [--body PATH=TEXT]... [--body-size PATH=N]...\n"
    "                      [--header PATH=NAME:VALUE]... [--redirect PATH=LOCATION]...\n"
    "                      [--redirect-chain PATH=N:TARGET]... [--path-delay PATH=MS]...\n"
    "                      [--path-gzip PATH]... [--fault PATH=FAULT]...\n"
    "FAULT: drop | stall | cut | cut:N | stall-body:N\n";

Status ParseServerFlags(const std::vector<std::string>& args, ServerFlags* flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      flags->help = true;
      continue;
    }
    if (flag == "--gzip") {
      flags->options.gzip = true;
      continue;
    }
    if (i + 1 >= args.size()) return Status::Error("missing value after " + flag);
    const std::string& value = args[++i];
    std::string path, rest;
    long long n = 0;
    if (flag == "--data") {
      flags->options.data_dir = value;
    } else if (flag == "--port") {
      if (!ParseInt(value, 0, 65535, &n)) return Bad(flag, value);
      flags->options.port = static_cast<int>(n);
    } else if (flag == "--port-file") {
      flags->port_file = value;
    } else if (flag == "--log") {
      flags->options.log_file = value;
    } else if (flag == "--cert") {
      flags->options.cert_file = value;
    } else if (flag == "--key") {
      flags->options.key_file = value;
    } else if (flag == "--set-cookie") {
      flags->options.set_cookies.push_back(value);
    } else if (flag == "--delay-ms") {
      if (!ParseInt(value, 0, 86400000, &n)) return Bad(flag, value);
      flags->options.delay = std::chrono::milliseconds(n);
    } else if (flag == "--path-gzip") {
      RuleFor(flags, value).gzip = true;
    } else if (!SplitPathValue(value, &path, &rest)) {
      return Bad(flag, value);
    } else if (flag == "--status") {
      if (!ParseInt(rest, 100, 999, &n)) return Bad(flag, value);
      RuleFor(flags, path).status = static_cast<int>(n);
    } else if (flag == "--body") {
      RuleFor(flags, path).body = rest;
    } else if (flag == "--body-size") {
      if (!ParseInt(rest, 0, 1LL << 40, &n)) return Bad(flag, value);
      RuleFor(flags, path).body_size = static_cast<std::uint64_t>(n);
    } else if (flag == "--header") {
      const size_t colon = rest.find(':');
      if (colon == std::string::npos || colon == 0) return Bad(flag, value);
      RuleFor(flags, path).headers.emplace_back(rest.substr(0, colon), rest.substr(colon + 1));
    } else if (flag == "--redirect") {
      Rule& rule = RuleFor(flags, path);
      if (!rule.status) rule.status = 302;
      if (!rule.body) rule.body = "";
      rule.headers.emplace_back("Location", rest);
    } else if (flag == "--redirect-chain") {
      const size_t colon = rest.find(':');
      if (colon == std::string::npos || !ParseInt(rest.substr(0, colon), 1, 1000, &n)) {
        return Bad(flag, value);
      }
      const std::string target = rest.substr(colon + 1);
      for (long long k = 0; k < n; ++k) {
        const std::string from = k == 0 ? path : path + "/" + std::to_string(k);
        const std::string to = k + 1 == n ? target : path + "/" + std::to_string(k + 1);
        RuleFor(flags, from) = Redirect(to);
      }
    } else if (flag == "--fault") {
      Rule& rule = RuleFor(flags, path);
      if (rest == "cut") {
        rule.fault = Fault::kCutBody;
      } else if (rest.starts_with("cut:")) {
        if (!ParseInt(rest.substr(4), 0, 1LL << 40, &n)) return Bad(flag, value);
        rule.fault = Fault::kCutBody;
        rule.cut_at = static_cast<std::uint64_t>(n);
      } else if (rest == "drop") {
        rule.fault = Fault::kDrop;
      } else if (rest == "stall") {
        rule.fault = Fault::kStall;
      } else if (rest.starts_with("stall-body:")) {
        if (!ParseInt(rest.substr(11), 0, 1LL << 40, &n)) return Bad(flag, value);
        rule.fault = Fault::kStallBody;
        rule.cut_at = static_cast<std::uint64_t>(n);
      } else {
        return Bad(flag, value);
      }
    } else if (flag == "--path-delay") {
      if (!ParseInt(rest, 0, 86400000, &n)) return Bad(flag, value);
      RuleFor(flags, path).delay = std::chrono::milliseconds(n);
    } else {
      return Status::Error("unknown flag " + flag);
    }
  }
  if (flags->options.cert_file.empty() != flags->options.key_file.empty()) {
    return Status::Error("--cert and --key go together");
  }
  return Status();
}

}  // namespace plek::catalog
