/*
 * Turns the catalog server's command line into a ServerFlags value and checks that the catalog
 * directory can be opened. ParseServerFlags walks the arguments once, left to right: plain
 * switches set a field, and the other options consume the next argument, with numbers passing
 * through ParseInt and its limits. Options about one path meet in a single rule, which RuleFor
 * finds or creates in flags->rules. The first bad argument ends the walk with an error, which the
 * program prints together with kServerUsage. CheckCatalogDir runs after a successful parse, before
 * the server is built.
 */
#include "catalog_server/server_flags.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

namespace plek::catalog_server {
namespace {

// Accepts the text only when the number uses all of it: from_chars stops at the "x" of "80x", so
// `end` falls short and the result is false. Empty text, a leading space or "+", and numbers too
// large for long long fail too. `*value` is written only on success; both limits are inclusive.
bool ParseInt(const std::string& text, long long min, long long max, long long* value) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return false;
  *value = n;
  return true;
}

// Returns the rule for `path`, appending a default one at the first mention, so "--status /a=500
// --body /a=x" fills one rule. Use the reference before calling this again, because another call
// may append to the list.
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
  // An empty path is refused, but an empty value passes: "/a=" gives "/a" and "". Later equals
  // signs stay in the value, so "/a=b=c" gives "/a" and "b=c".
  if (equals == std::string::npos || equals == 0) return false;
  *path = text.substr(0, equals);
  *value = text.substr(equals + 1);
  return true;
}

// Keep this list in step with the branches of ParseServerFlags. An option missing here is rejected
// as unknown before its branch is reached; one listed here without a branch would have its value
// consumed and ignored.
bool TakesValue(const std::string& flag) {
  static constexpr std::string_view kFlags[] = {"--data",
                                                "--port",
                                                "--port-file",
                                                "--log",
                                                "--cert",
                                                "--key",
                                                "--set-cookie",
                                                "--delay-ms",
                                                "--path-gzip",
                                                "--status",
                                                "--body",
                                                "--body-size",
                                                "--header",
                                                "--redirect",
                                                "--redirect-chain",
                                                "--fault",
                                                "--path-delay",
                                                "--read-timeout-ms",
                                                "--handshake-timeout-ms",
                                                "--max-connections"};
  return std::find(std::begin(kFlags), std::end(kFlags), flag) != std::end(kFlags);
}

Status Bad(const std::string& flag, const std::string& value) {
  return Status::Error("bad value for " + flag + ": \"" + value + "\"");
}

}  // namespace

// The defaults quoted here (30000, 10000, 256) repeat the initializers in CatalogServerOptions and
// have to change with them.
const char kServerUsage[] =
    "usage: plek-catalog-server [options]\n"
    "Serves a catalog directory over HTTP on 127.0.0.1 until SIGINT or SIGTERM, and answers\n"
    "chosen paths otherwise, for tests and demos.\n"
    "\n"
    "The catalog:\n"
    "  --data DIR              serve DIR/workspace_list.json at /v1/workspace/list and\n"
    "                          DIR/<kind>/<id>.json at /v1/<kind>/<id> (kind computing,\n"
    "                          datacenter, data or storage); without it every path is 404\n"
    "                          unless a rule answers. Each file is read once, when first asked.\n"
    "Where and how:\n"
    "  --port N                listen on port N (default 0: any free port)\n"
    "  --port-file FILE        write the bound port to FILE once serving; a symbolic link\n"
    "                          there is refused\n"
    "  --ipv6                  listen on [::1] too, at the same port\n"
    "  --cert PEM --key PEM    serve HTTPS with this certificate (chain) and private key\n"
    "  --log FILE              append one line per request received to FILE; a symbolic link\n"
    "                          there is refused\n"
    "Bounds (a connection past one is closed):\n"
    "  --read-timeout-ms N     each request must arrive whole within N ms of the connection\n"
    "                          being ready for it, each write of an answer go through within N ms\n"
    "                          (default 30000)\n"
    "  --handshake-timeout-ms N  the TLS handshake must end within N ms (default 10000)\n"
    "  --max-connections N     serve N connections at once; one more closes the one idle the\n"
    "                          longest, or with none idle is closed at once (default 256)\n"
    "Every answer:\n"
    "  --set-cookie VALUE      add \"Set-Cookie: VALUE\" (repeatable)\n"
    "  --gzip                  compress every body with gzip\n"
    "  --delay-ms N            wait N ms before answering\n"
    "One path (PATH as the request sends it, before any \"?\"; repeatable, one rule per path):\n"
    "  --status PATH=CODE      answer with status CODE (the body stays the catalog's)\n"
    "  --body PATH=TEXT        answer with body TEXT\n"
    "  --body-size PATH=N      answer with N bytes of 'x', generated as they are sent\n"
    "  --header PATH=NAME:VALUE  add a header to the answer\n"
    "  --redirect PATH=LOCATION  answer 302 with this Location and no body\n"
    "  --redirect-chain PATH=N:TARGET  N redirects in a row: PATH to PATH/1, ... to TARGET\n"
    "  --path-delay PATH=MS    wait MS ms before answering\n"
    "  --path-gzip PATH        compress this path's body with gzip\n"
    "  --fault PATH=FAULT      misbehave: drop (close without answering), stall (never answer),\n"
    "                          cut (the head, then close), cut:N (the head and N body bytes,\n"
    "                          then close), stall-body:N (the head and N body bytes, then\n"
    "                          silence until the server stops)\n"
    "  --help, -h              print this text and exit\n"
    "  --version               print the version and exit\n"
    "Exit status: 0 after a signal, --help or --version; 1 when it cannot serve (port taken,\n"
    "certificate unreadable, --log or --port-file not writable); 2 for a bad command line or an\n"
    "unreadable catalog directory.\n";

// Fills `*flags` as it goes, so after an error the options before the bad one remain applied.
// --help and --version do not end the walk: "--help --nope" is still an error.
Status ParseServerFlags(const std::vector<std::string>& args, ServerFlags* flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      flags->help = true;
      continue;
    }
    if (flag == "--version") {
      flags->version = true;
      continue;
    }
    if (flag == "--gzip") {
      flags->options.gzip = true;
      continue;
    }
    if (flag == "--ipv6") {
      flags->options.ipv6 = true;
      continue;
    }
    if (!TakesValue(flag)) return Status::Error("unknown option " + flag);
    // A flag where the value should be means the value was left out.
    if (i + 1 >= args.size() || args[i + 1].starts_with("--")) {
      return Status::Error("missing value after " + flag);
    }
    // Advancing `i` here keeps the loop from reading the value as the next option.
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
      // The upper limit is 24 hours in milliseconds. Zero is allowed for a delay, while the two
      // timeouts below start at 1 because the options require them to be positive.
      if (!ParseInt(value, 0, 86400000, &n)) return Bad(flag, value);
      flags->options.delay = std::chrono::milliseconds(n);
    } else if (flag == "--read-timeout-ms") {
      if (!ParseInt(value, 1, 86400000, &n)) return Bad(flag, value);
      flags->options.read_timeout = std::chrono::milliseconds(n);
    } else if (flag == "--handshake-timeout-ms") {
      if (!ParseInt(value, 1, 86400000, &n)) return Bad(flag, value);
      flags->options.handshake_timeout = std::chrono::milliseconds(n);
    } else if (flag == "--max-connections") {
      if (!ParseInt(value, 1, 10000, &n)) return Bad(flag, value);
      flags->options.max_connections = static_cast<int>(n);
    } else if (flag == "--path-gzip") {
      // Handled ahead of the split below because its value is a bare path, in which an equals sign
      // is an ordinary character.
      RuleFor(flags, value).gzip = true;
    } else if (!SplitPathValue(value, &path, &rest)) {
      // Every branch after this one relies on `path` and `rest` being filled here, so an option
      // whose value is not PATH=VALUE must be tested above it.
      return Bad(flag, value);
    } else if (flag == "--status") {
      if (!ParseInt(rest, 100, 999, &n)) return Bad(flag, value);
      RuleFor(flags, path).status = static_cast<int>(n);
    } else if (flag == "--body") {
      RuleFor(flags, path).body = rest;
    } else if (flag == "--body-size") {
      // The limit is 2^40 bytes; the LL suffix is needed because the shift would overflow an int.
      if (!ParseInt(rest, 0, 1LL << 40, &n)) return Bad(flag, value);
      RuleFor(flags, path).body_size = static_cast<std::uint64_t>(n);
    } else if (flag == "--header") {
      const size_t colon = rest.find(':');
      if (colon == std::string::npos || colon == 0) return Bad(flag, value);
      // Only the first colon separates, so a value may hold more of them, as a URL does. Nothing
      // is trimmed: "X-A: 1" stores the value " 1". Repeating the option adds another header.
      RuleFor(flags, path).headers.emplace_back(rest.substr(0, colon), rest.substr(colon + 1));
    } else if (flag == "--redirect") {
      Rule& rule = RuleFor(flags, path);
      // Status and body are set only when still unset, so "--status /a=307" holds whether it comes
      // before or after --redirect.
      if (!rule.status) rule.status = 302;
      // An empty body differs from an unset one, which would make the server fall back to the
      // catalog document or the 404 object.
      if (!rule.body) rule.body = "";
      rule.headers.emplace_back("Location", rest);
    } else if (flag == "--redirect-chain") {
      const size_t colon = rest.find(':');
      // The missing-colon test must come first, since `colon` is then used as a length. A
      // successful ParseInt leaves the number of redirects in `n`.
      if (colon == std::string::npos || !ParseInt(rest.substr(0, colon), 1, 1000, &n)) {
        return Bad(flag, value);
      }
      const std::string target = rest.substr(colon + 1);
      // For "/a=3:/b" the rules are /a to /a/1, /a/1 to /a/2, and /a/2 to /b. With a count of 1,
      // /a leads straight to /b.
      for (long long k = 0; k < n; ++k) {
        const std::string from = k == 0 ? path : path + "/" + std::to_string(k);
        const std::string to = k + 1 == n ? target : path + "/" + std::to_string(k + 1);
        // Assigns a whole new rule, unlike --redirect, so whatever earlier options set for these
        // paths is replaced; later options add to it.
        RuleFor(flags, from) = Redirect(to);
      }
    } else if (flag == "--fault") {
      Rule& rule = RuleFor(flags, path);
      // The bare form leaves `cut_at` alone; in a fresh rule that is 0, so no body bytes follow
      // the head.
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
        // 11 is the length of "stall-body:", as 4 is that of "cut:" above; ParseInt then refuses
        // an empty count.
        if (!ParseInt(rest.substr(11), 0, 1LL << 40, &n)) return Bad(flag, value);
        rule.fault = Fault::kStallBody;
        rule.cut_at = static_cast<std::uint64_t>(n);
      } else {
        return Bad(flag, value);
      }
    } else if (flag == "--path-delay") {
      if (!ParseInt(rest, 0, 86400000, &n)) return Bad(flag, value);
      RuleFor(flags, path).delay = std::chrono::milliseconds(n);
    }
  }
  // Checked after the loop because the two options may come in either order. The comparison is
  // true when exactly one of them is empty.
  if (flags->options.cert_file.empty() != flags->options.key_file.empty()) {
    return Status::Error("--cert and --key go together");
  }
  return Status();
}

// Opening the directory shows that it exists, is a directory and is readable; the files inside are
// not looked at. The unique_ptr closes the handle on return and does not call closedir for a null
// one.
Status CheckCatalogDir(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> opened(::opendir(dir.c_str()), &::closedir);
  if (opened == nullptr) {
    return Status::Error("cannot read the catalog directory " + dir + ": " + std::strerror(errno));
  }
  return Status();
}

}  // namespace plek::catalog_server
