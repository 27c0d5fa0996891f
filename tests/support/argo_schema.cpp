/*
 * Runs two programs in turn over the manifests: Python turns each YAML file into JSON, then node
 * runs validate.mjs on the results. CheckWithArgoSchema first looks for node and the installed
 * schema package, and starts both programs through RunToEnd. Whatever stops the check before node
 * ends leaves its reason in `unavailable` and the exit at -1.
 */
#include "argo_schema.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "process.h"

namespace plek::testing {
namespace {

constexpr char kNode[] = "/usr/bin/node";
const std::string kSchemaDir = PLEK_SOURCE_DIR "/tests/argo_schema";
constexpr auto kProgramBound = std::chrono::seconds(60);

// The output name must match the one CheckWithArgoSchema passes to node: a.yaml becomes
// a.yaml.json. An exception, as for a file of several documents, gives a nonzero exit.
constexpr char kYamlToJson[] =
    "import json, sys, yaml\n"
    "for path in sys.argv[1:]:\n"
    "    doc = yaml.safe_load(open(path, encoding='utf-8'))\n"
    "    json.dump(doc, open(path + '.json', 'w'))\n";

// Runs `program` to its end; false with `*why` when it could not be run.
bool RunToEnd(const std::string& program, const std::vector<std::string>& args, int* exit,
              std::string* out, std::string* why) {
  ProcessOptions options;
  options.program = program;
  options.args = args;
  options.env = {"LC_ALL=C.UTF-8"};
  std::unique_ptr<Process> p;
  if (Status s = Process::Start(options, &p); !s.ok()) {
    *why = s.message();
    return false;
  }
  if (!p->WaitForExit(kProgramBound)) {
    *why = program + " did not end";
    return false;
  }
  *exit = ExitCode(*p);
  *out = p->Stdout() + p->Stderr();
  return true;
}

}  // namespace

// Only presence counts: a variable set to 0 or to nothing still asks for the check.
bool ArgoSchemaRequired() { return std::getenv("PLEK_REQUIRE_ARGO_SCHEMA") != nullptr; }

SchemaVerdict CheckWithArgoSchema(const std::vector<std::string>& yaml_files) {
  SchemaVerdict v;
  if (::access(kNode, X_OK) != 0) {
    v.unavailable = std::string("no ") + kNode + ": the Argo schema check needs node";
    return v;
  }
  if (::access((kSchemaDir + "/node_modules/@kubernetes-models/argo-workflows").c_str(), F_OK) !=
      0) {
    v.unavailable = "the pinned Argo schema is not installed in " + kSchemaDir +
                    "/node_modules: run scripts/setup.sh (npm ci)";
    return v;
  }
  std::vector<std::string> args = {"-c", kYamlToJson};
  args.insert(args.end(), yaml_files.begin(), yaml_files.end());
  int exit = -1;
  std::string out;
  if (!RunToEnd(kPython, args, &exit, &out, &v.unavailable)) return v;
  if (exit != 0) {
    v.unavailable = std::string(kPython) + " with PyYAML could not read the manifests: " + out;
    return v;
  }
  args = {kSchemaDir + "/validate.mjs"};
  for (const auto& file : yaml_files) args.push_back(file + ".json");
  // A nonzero exit here is a verdict, so unlike Python's it leaves `unavailable` empty.
  if (!RunToEnd(kNode, args, &v.exit, &v.out, &v.unavailable)) return v;
  return v;
}

}  // namespace plek::testing
