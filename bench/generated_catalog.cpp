/*
 * Builds catalog JSON by string concatenation, with the varying values computed from an index, and
 * writes the records to disk. ComputingId ties the parts together: record file names, request
 * paths and the references inside workspace lists all come from it, so they agree for the same
 * index. The load and hand-off lists start from one shared opening that leaves the computing
 * object open for them to fill and close. Files go out through WriteFile, and the functions that
 * write several stop at the first failure.
 */
#include "bench/generated_catalog.h"

#include <cstdio>
#include <memory>

namespace plek::bench {
namespace {

// Closes the file on WriteFile's early returns. It drops the result of fclose, which is why the
// success path there closes the file itself. unique_ptr does not call it for a null pointer, so a
// failed fopen is fine.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

const char* const kOwners[] = {"vision-lab", "privacy-team", "edge-research", "mobility-ops"};
const char* const kLicenses[] = {"MIT", "Apache-2.0", "GPL-3.0", "BSD-3-Clause"};
const char* const kDiskIo[] = {"low", "medium", "high"};

// Adds quotes without escaping, so `text` must hold no quote, backslash or control character. The
// ids, names and image paths passed here meet that; AsJsonString is for text that does not.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A JSON string holding `text`, with quotes and backslashes escaped.
std::string AsJsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // A JSON string may not hold a raw line break, so it becomes a backslash and an n. Other
    // control characters are copied as they are, so `text` must not contain them.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string LargeWorkflow(size_t i) {
  const std::string n = std::to_string(i);
  // The diagram is percent-encoded, with + for a space, so its quotes need no JSON escaping.
  std::string w = "{\n      \"name\": \"flow-" + n + "\",\n      \"MxgraphXML\": \"";
  w += "%3CmxGraphModel%3E%3Croot%3E%3CmxCell+id%3D%220%22%2F%3E%3CmxCell+id%3D%221%22+parent%3D"
       "%220%22%2F%3E";
  for (int c = 0; c < 6; ++c) {
    w += "%3CmxCell+id%3D%22c" + std::to_string(c) + "%22+value%3D%22step-" + n +
         "%22+vertex%3D%221%22+parent%3D%221%22%2F%3E";
  }
  w += "%3C%2Froot%3E%3C%2FmxGraphModel%3E\",\n      \"computing\": {";
  for (int c = 0; c < 4; ++c) {
    if (c != 0) w += ",";
    // Each workflow takes four record numbers of its own: workflow 2 references records 8 to 11,
    // and no two workflows share one.
    w += "\n        \"c" + std::to_string(c) +
         "\": {\"referenceID\": " + Quoted(ComputingId(i * 4 + c)) + ", \"name\": \"step-" + n +
         "\", \"arguments\": [\"--country\", \"eu\"], \"execution_requirements\": {\"gpus\": 1}}";
  }
  w += "\n      },\n      \"datacenter\": {\"dc\": {\"referenceID\": \"6153a0c1e4b0a7d2f1c3ea01\", "
       "\"cpu\": {\"cores\": 64}, \"gpu\": [{\"model\": \"A40-48GB\"}]}},\n"
       "      \"data\": {\"cam\": {\"referenceID\": \"6153a0c1e4b0a7d2f1c3eb01\", \"location\": "
       "\"https://cams.example.org/ring-road/north/\"}},\n"
       "      \"storage\": {\"store\": {\"referenceID\": \"6153a0c1e4b0a7d2f1c3ec01\", \"URL\": "
       "\"s3://plates-archive.example.org/flow-" +
       n + "\"}},\n      \"link\": {";
  // The modulo closes the four components into a ring: l0 runs c0 to c1 and l3 runs c3 back to c0.
  // The fifth link, l4, repeats c0 to c1 and is the one with dcLink true.
  for (int l = 0; l < 5; ++l) {
    if (l != 0) w += ",";
    w += "\n        \"l" + std::to_string(l) + "\": {\"source\": \"c" + std::to_string(l % 4) +
         "\", \"destination\": \"c" + std::to_string((l + 1) % 4) +
         "\", \"dcLink\": " + (l == 4 ? "true" : "false") + "}";
  }
  w += "\n      }\n    }";
  return w;
}

// "65" and 22 zero-padded hexadecimal digits make 24 characters: i = 255 gives 65, twenty zeros,
// then ff. A 64-bit index needs at most 16 digits, so the width never grows and distinct indexes
// give distinct ids.
std::string ComputingId(size_t i) {
  char id[32];
  std::snprintf(id, sizeof id, "65%022zx", i);
  return id;
}

// Differs from the record's own name: record 7 is "plate-reader-7", its component
// "plate-reader-eu-7", so a loaded name shows which of the two was used.
std::string ComponentName(size_t i) { return "plate-reader-eu-" + std::to_string(i); }

// The version repeats every 97 records: 3 and 100 both give 1.3.0.
std::string ComputingImage(size_t i) {
  return "registry.example.org/vision/plate-reader:1." + std::to_string(i % 97) + ".0";
}

// The fields cycle with different periods, so neighbouring records differ while any one can be
// recomputed from its index. Record 10, for example, has owner edge-research, licence GPL-3.0,
// price 10, 3 cpus, 0 gpus, ram 3072, parallel true, scaling_model 1 and disk_io medium.
std::string ComputingRecord(size_t i) {
  const std::string n = std::to_string(i);
  std::string r = "{\n";
  r += "  \"ID\": " + Quoted(ComputingId(i)) + ",\n";
  r += "  \"name\": \"plate-reader-" + n + "\",\n";
  r += "  \"description\": \"Reads the characters of cropped licence plate images (OCR) from the "
       "detector stage, tuned for European plates and night-time footage, and writes one JSON "
       "line per plate with its confidence, the frame time and the camera that saw it. Build " +
       n + ".\",\n";
  r += "  \"short_description\": \"Licence plate OCR\",\n";
  r += "  \"logo\": \"https://images.example.org/logos/plate-reader.png\",\n";
  r += "  \"type\": \"computing\",\n";
  r += "  \"owner\": " + Quoted(kOwners[i % 4]) + ",\n";
  r += "  \"license\": " + Quoted(kLicenses[i % 4]) + ",\n";
  r += "  \"price\": " + std::to_string(i % 50) + ",\n";
  r += "  \"execution_requirements\": {\n";
  r += "    \"cpus\": " + std::to_string(1 + i % 8) + ",\n";
  r += "    \"gpus\": " + std::to_string(i % 2) + ",\n";
  r += "    \"ram\": " + std::to_string(1024 * (1 + i % 8)) + ",\n";
  // The std::string is needed because two C strings cannot be joined with +.
  r += std::string("    \"parallel\": ") + (i % 3 == 0 ? "false" : "true") + ",\n";
  r += "    \"scaling_model\": " + std::to_string(i % 3) + ",\n";
  r += "    \"disk_io\": " + Quoted(kDiskIo[i % 3]) + "\n";
  r += "  },\n";
  r += "  \"dinputs\": [\n    \"plates\",\n    \"camera-metadata\"\n  ],\n";
  r += "  \"doutputs\": [\n    \"readings\",\n    \"statistics\"\n  ],\n";
  r += "  \"image\": " + Quoted(ComputingImage(i)) + ",\n";
  r += "  \"command\": \"/usr/bin/ocr\",\n";
  r += "  \"arguments\": [\n    \"--lang\",\n    \"eu\",\n    \"--top-n\",\n    \"3\",\n"
       "    \"--json\"\n  ],\n";
  r += "  \"environment\": [\n    \"OCR_ENGINE=lstm\",\n    \"OCR_THREADS=4\",\n"
       "    \"TZ=Europe/Paris\",\n    \"LANG=C.UTF-8\"\n  ],\n";
  r += "  \"ports\": [\n    \"8080/tcp\"\n  ]\n";
  r += "}\n";
  return r;
}

const std::string& ComputingRecordWithUnknownMembers() {
  // Built on the first call and kept, so the returned reference stays valid for later calls.
  static const std::string text = R"({
  "ID": "5099803df3f4948bd2f98391",
  "name": "alpr",
  "description": "Automatic licence plate recognition on a stream of camera images, tuned for European plates and night-time footage; writes one result line per plate.",
  "short_description": "Licence plate recognition",
  "logo": "https://images.example.org/logos/alpr.png",
  "type": "computing",
  "owner": "edge-research",
  "license": "GPLv3",
  "price": 120,
  "execution_requirements": {"cpus": 4, "gpus": 1, "ram": 8192, "parallel": true,
                             "scaling_model": 2, "disk_io": "high"},
  "dinputs": ["camera-stream", "plate-region"],
  "doutputs": ["plates", "statistics"],
  "image": "registry.example.org/vision/alpr:2.3.1",
  "command": "/usr/bin/alpr",
  "arguments": ["--country", "eu", "--json", "--top-n", "3", "--detect-region"],
  "environment": ["ALPR_THREADS=4", "ALPR_LOG=info", "TZ=Europe/Paris", "LANG=C.UTF-8"],
  "ports": ["8080", "9090"],
  "referenceID": "62ea5c6b1d5f6a2d9e8b7c41",
  "tags": {"family": "vision", "stage": "beta"}
})";
  return text;
}

namespace {

// The load's workspace list up to the opening of the workflow's computing components.
std::string WorkflowOpening() {
  // Four objects are left open: the root, "Workflows", the workflow and its "computing". The
  // caller must close all four, and adds its other sections after closing "computing".
  std::string w = "{\n  \"Workflows\": {\n    \"";
  w += kLoadWorkflow;
  w += "\": {\n      \"name\": \"";
  w += kLoadWorkflow;
  w += "\",\n      \"MxgraphXML\": \"%3CmxGraphModel%3E%3Croot%3E%3CmxCell+id%3D%220%22%2F%3E"
       "%3C%2Froot%3E%3C%2FmxGraphModel%3E\",\n      \"computing\": {";
  return w;
}

}  // namespace

std::string LoadWorkspaceList(size_t n) {
  std::string w = WorkflowOpening();
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) w += ",";
    // The GPU count of 2 never equals the record's own, which is i % 2, so the overlay always
    // changes the value.
    w += "\n        \"c-" + std::to_string(i) + "\": {\"referenceID\": " + Quoted(ComputingId(i)) +
         ", \"name\": " + Quoted(ComponentName(i)) + ", \"execution_requirements\": {\"gpus\": 2}}";
  }
  w += "\n      },\n      \"link\": {";
  // Link i joins component i - 1 to i, hence the start at 1. With n = 3 there are l-1 (c-0 to c-1)
  // and l-2 (c-1 to c-2); with n of 0 or 1 the link object stays empty.
  for (size_t i = 1; i < n; ++i) {
    if (i != 1) w += ",";
    w += "\n        \"l-" + std::to_string(i) + "\": {\"source\": \"c-" + std::to_string(i - 1) +
         "\", \"destination\": \"c-" + std::to_string(i) + "\"}";
  }
  w += "\n      }\n    }\n  }\n}\n";
  return w;
}

namespace {

// HandoffWorkspaceList references these ids and WriteHandoffRecords names its files after them, so
// both must keep using the same constants.
constexpr char kHandoffDataId[] = "6153a0c1e4b0a7d2f1c3eb01";
constexpr char kHandoffStorageId[] = "6153a0c1e4b0a7d2f1c3ec01";

}  // namespace

std::string HandoffWorkspaceList(HandoffShape shape, size_t n) {
  // Components and links are gathered apart because one step of the loop can add to both, yet they
  // belong to different sections of the text.
  std::string components;
  std::string links;
  const auto component = [&](const std::string& key) {
    if (!components.empty()) components += ",";
    components +=
        "\n        " + Quoted(key) + ": {\"referenceID\": " + Quoted(ComputingId(0)) + "}";
  };
  // Serves both as the number in the next link's key and as the test for a leading comma, so links
  // are numbered from l-0 without gaps whatever the shape.
  size_t link_count = 0;
  const auto link = [&](const std::string& from, const std::string& to) {
    if (link_count != 0) links += ",";
    links += "\n        \"l-" + std::to_string(link_count++) + "\": {\"source\": " + Quoted(from) +
             ", \"destination\": " + Quoted(to) + "}";
  };
  // The section for the data or storage component, with its own leading comma. It stays empty for
  // kChain, which then has neither section.
  std::string passive;
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    switch (shape) {
      case HandoffShape::kChain:
        component("c-" + k);
        if (i > 0) link("c-" + std::to_string(i - 1), "c-" + k);
        break;
      case HandoffShape::kCircle:
        component("t-" + k);
        // Each component gets a link in both directions. With n = 2: t-0 to d, d to t-0, t-1 to d,
        // d to t-1.
        link("t-" + k, "d");
        link("d", "t-" + k);
        break;
      case HandoffShape::kFan:
        component("p-" + k);
        link("p-" + k, "store");
        break;
    }
  }
  // The readers come in a second loop, after all the writers. A fan of n therefore has 2n
  // components and 2n links: for n = 2, p-0 and p-1 to the store, then the store to c-0 and c-1.
  if (shape == HandoffShape::kFan) {
    for (size_t i = 0; i < n; ++i) {
      component("c-" + std::to_string(i));
      link("store", "c-" + std::to_string(i));
    }
    passive =
        ",\n      \"storage\": {\"store\": {\"referenceID\": " + Quoted(kHandoffStorageId) + "}}";
  } else if (shape == HandoffShape::kCircle) {
    passive = ",\n      \"data\": {\"d\": {\"referenceID\": " + Quoted(kHandoffDataId) + "}}";
  }
  std::string w = WorkflowOpening();
  w += components + "\n      }" + passive + ",\n      \"link\": {" + links +
       "\n      }\n    }\n  }\n}\n";
  return w;
}

// The three subdirectories must already exist, since fopen does not create them. The files cover
// every shape, so one call serves all hand-off lists.
Status WriteHandoffRecords(const std::string& dir) {
  const std::string data = std::string("{\"ID\": \"") + kHandoffDataId +
                           "\", \"name\": \"frames\", \"type\": \"file\", "
                           "\"location\": \"https://cams.example.org/ring-road/\"}\n";
  const std::string storage = std::string("{\"ID\": \"") + kHandoffStorageId +
                              "\", \"name\": \"archive\", \"type\": \"s3\", "
                              "\"URL\": \"s3://archive.example.org/readings\"}\n";
  // One computing record is enough because each hand-off component references ComputingId(0).
  if (Status s = WriteFile(dir + "/computing/" + ComputingId(0) + ".json", ComputingRecord(0));
      !s.ok()) {
    return s;
  }
  if (Status s = WriteFile(dir + "/data/" + kHandoffDataId + ".json", data); !s.ok()) return s;
  return WriteFile(dir + "/storage/" + kHandoffStorageId + ".json", storage);
}

// The list comes first because the ids are learned from it. n = 2 gives three paths: the list,
// record 0 and record 1.
std::vector<std::string> LoadPaths(size_t n) {
  std::vector<std::string> paths;
  paths.reserve(n + 1);
  paths.push_back("v1/workspace/list");
  for (size_t i = 0; i < n; ++i) paths.push_back("v1/computing/" + ComputingId(i));
  return paths;
}

// Files go straight into `dir`, without the computing/ level that WriteHandoffRecords adds. After
// a failure the records already written stay there.
Status WriteComputingRecords(const std::string& dir, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Status s = WriteFile(dir + "/" + ComputingId(i) + ".json", ComputingRecord(i)); !s.ok()) {
      return s;
    }
  }
  return Status();
}

std::string LargeWorkspaceList(size_t min_bytes, size_t* workflows) {
  std::string w;
  // The last workflow may run past `min_bytes`; the extra 64 KiB holds it and the closing braces
  // without a reallocation.
  w.reserve(min_bytes + (64u << 10));
  w += "{\n  \"Workflows\": {";
  size_t i = 0;
  // The size is checked before each workflow, so the text overshoots by less than one entry plus
  // the closing. The opening is 18 bytes long, so a `min_bytes` of 18 or less gives no workflows
  // and a count of 0.
  for (; w.size() < min_bytes; ++i) {
    if (i != 0) w += ",";
    w += "\n    \"flow-" + std::to_string(i) + "\": ";
    const std::string flow = LargeWorkflow(i);
    // Workflows 9, 19, 29 and so on become strings; a list of fewer than ten has none.
    w += i % 10 == 9 ? AsJsonString(flow) : flow;
  }
  *workflows = i;
  w += "\n  }\n}\n";
  return w;
}

// Opening with "wb" empties an existing file at once, so a failure later on leaves it empty or cut
// short. Empty `content` succeeds, as fwrite then returns the 0 it is compared with.
Status WriteFile(const std::string& path, const std::string& content) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (file == nullptr) return Status::Error("cannot create " + path);
  if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
    return Status::Error("cannot write " + path);
  }
  // fwrite may leave data in the buffer, so a full disk can show up only when fclose flushes it.
  // release() gives up ownership first, or the deleter would close the file a second time.
  if (std::fclose(file.release()) != 0) return Status::Error("cannot write " + path);
  return Status();
}

// A single pass that tracks whether it is inside a string: {"a": "b c"} becomes {"a":"b c"}.
// `text` must be well-formed JSON, since nothing is checked.
std::string CompactJson(const std::string& text) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        out += c;
        out += text[++i];
        continue;
      }
      in_string = c != '"';
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\n') {
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace plek::bench
