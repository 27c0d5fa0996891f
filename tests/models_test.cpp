// The catalog records: decoding of catalog answers, the overlay of a workflow's component object,
// the datacenter counts, storage input, and the way back to JSON.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/tree.h"
#include "models/computing.h"
#include "models/data.h"
#include "models/datacenter.h"
#include "models/links.h"
#include "models/storage.h"
#include "support/status_matchers.h"

namespace plek::models {

// Failures show records as their JSON.
void PrintTo(const ComputingModel& r, std::ostream* os) { *os << json::Encode(r); }
// These overloads stand in the records' own namespace, outside the unnamed one, because gtest
// finds PrintTo by argument-dependent lookup.
void PrintTo(const DatacenterModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const DataModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const StorageModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const Link& r, std::ostream* os) { *os << json::Encode(r); }

namespace {

using plek::testing::IsOk;
using Code = json::DecodeStatus::Code;

// The flat form of a record: the members that the struct keeps under NEW stand next to "ID".
constexpr std::string_view kComputingAnswer = R"({
  "ID": "5099803df3f4948bd2f98391",
  "name": "alpr",
  "description": "Reads the licence plates of the vehicles in each frame of a video stream.",
  "short_description": "Licence plate recognition",
  "logo": "https://catalog.plek.test/logos/alpr.png",
  "type": "computing",
  "owner": "Traffic Lab",
  "license": "GPLv3",
  "price": 12,
  "execution_requirements": {
    "cpus": 4, "gpus": 1, "ram": 8192, "parallel": true, "scaling_model": 2, "disk_io": "low"
  },
  "dinputs": ["IN1"],
  "doutputs": ["OUT1", "OUT2"],
  "image": "plek/alpr:2.3.1",
  "command": "alpr",
  "arguments": ["-c", "eu", "-j", "/mnt/in/frames"],
  "environment": ["ALPR_COUNTRY=eu", "ALPR_TOPN=5"],
  "ports": ["8080", "9090"],
  "version": 3
})";

// Written out by hand and not decoded, so that it can serve as the expected value. It has to
// change together with the text above.
ComputingModel ComputingFromAnswer() {
  ComputingModel r;
  r.ID = "5099803df3f4948bd2f98391";
  r.NEW.Name = "alpr";
  r.NEW.Description = "Reads the licence plates of the vehicles in each frame of a video stream.";
  r.NEW.ShortDescription = "Licence plate recognition";
  r.NEW.Logo = "https://catalog.plek.test/logos/alpr.png";
  r.NEW.Type = "computing";
  r.NEW.Owner = "Traffic Lab";
  r.NEW.License = "GPLv3";
  r.NEW.Price = 12;
  // Filled by position: cpus, gpus, ram, parallel, scaling_model, disk_io. Reordering the struct's
  // fields would silently change what these values mean.
  r.NEW.ExecutionRequirements = {4, 1, 8192, true, 2, "low"};
  r.NEW.Dinputs = {"IN1"};
  r.NEW.Doutputs = {"OUT1", "OUT2"};
  r.NEW.Image = "plek/alpr:2.3.1";
  r.NEW.Command = "alpr";
  r.NEW.Arguments = {"-c", "eu", "-j", "/mnt/in/frames"};
  r.NEW.Environment = {"ALPR_COUNTRY=eu", "ALPR_TOPN=5"};
  r.NEW.Ports = {"8080", "9090"};
  return r;
}

// The overlay cases rely on there being three hosts and two GPU entries here: they apply shorter
// lists to see which entries survive.
constexpr std::string_view kDatacenterAnswer = R"({
  "ID": "6011b2c4a8e5f1d3b7c90a42",
  "name": "Toulouse edge",
  "type": "datacenter",
  "acronym": "DC_tls",
  "hosts": ["10.20.0.11:2376", "10.20.0.12:2376", "edge3.tls.plek.test:2376"],
  "description": "Edge cluster next to the city's traffic cameras.",
  "short_description": "Edge cluster",
  "logo": "https://catalog.plek.test/logos/tls.png",
  "cpu": {"cores": 64, "architecture": "x86_64", "shared": true, "minimum_memory": 1024,
          "platform": "linux"},
  "ram": {"size": 262144, "ecc": true},
  "gpu": [
    {"cuda_cores": 10496, "model": "RTX 3090", "memory": 24576, "tensor_cores": 328},
    {"cuda_cores": 6912, "model": "A100", "memory": 40960, "tensor_cores": 432}
  ],
  "owner": "City of Toulouse",
  "bookingPrice": 120
})";

// Also the starting point for the overlay, count and round-trip tests, so a change here reaches
// their expected values.
DatacenterModel DatacenterFromAnswer() {
  DatacenterModel r;
  r.ID = "6011b2c4a8e5f1d3b7c90a42";
  r.NEW.Name = "Toulouse edge";
  r.NEW.Type = "datacenter";
  r.NEW.Acronym = "DC_tls";
  r.NEW.Hosts = {"10.20.0.11:2376", "10.20.0.12:2376", "edge3.tls.plek.test:2376"};
  r.NEW.Description = "Edge cluster next to the city's traffic cameras.";
  r.NEW.ShortDescription = "Edge cluster";
  r.NEW.Logo = "https://catalog.plek.test/logos/tls.png";
  // By position: cores, architecture, shared, minimum memory, platform.
  r.NEW.CPU = {64, "x86_64", true, 1024, "linux"};
  r.NEW.RAM = {262144, true};
  // By position: CUDA cores, model, memory, tensor cores.
  r.NEW.GPU = {{10496, "RTX 3090", 24576, 328}, {6912, "A100", 40960, 432}};
  r.NEW.Owner = "City of Toulouse";
  r.NEW.BookingPrice = 120;
  return r;
}

// "dtype" and "type" are two separate members and must not end up in each other's field.
constexpr std::string_view kDataAnswer = R"({
  "ID": "5f2a9c1e7b3d4a6f8e0c1b2d",
  "name": "Camera 12 footage",
  "description": "One hour of footage from the camera at the ring road exit.",
  "short_description": "Traffic footage",
  "logo": "https://catalog.plek.test/logos/camera.png",
  "dtype": "video/mp4",
  "type": "file",
  "example": "AAAAIGZ0eXBpc29tAAACAGlzb21pc28y",
  "protocol": ["http", "ftp"],
  "location": "/mnt/footage/cam12.mp4"
})";

DataModel DataFromAnswer() {
  DataModel r;
  r.ID = "5f2a9c1e7b3d4a6f8e0c1b2d";
  r.NEW.Name = "Camera 12 footage";
  r.NEW.Description = "One hour of footage from the camera at the ring road exit.";
  r.NEW.ShortDescription = "Traffic footage";
  r.NEW.Logo = "https://catalog.plek.test/logos/camera.png";
  r.NEW.Dtype = "video/mp4";
  r.NEW.Type = "file";
  r.NEW.Example = "AAAAIGZ0eXBpc29tAAACAGlzb21pc28y";
  r.NEW.Protocol = {"http", "ftp"};
  r.NEW.Location = "/mnt/footage/cam12.mp4";
  return r;
}

constexpr std::string_view kStorageAnswer = R"({
  "ID": "04bdb3a1c5e7f90812d4e6a8",
  "name": "Plate archive",
  "description": "Object store for the plates read and their frames.",
  "short_description": "Object store",
  "logo": "https://catalog.plek.test/logos/store.png",
  "type": "s3",
  "DCacronym": "DC_tls",
  "URL": "https://store.tls.plek.test/plates",
  "size": 500,
  "encryption": true,
  "redundancy": "RAID5",
  "throughput": "1Gb/s",
  "bookingPrice": 30
})";

// Besides being the expected decoding, this is the record that the user input test starts from;
// its URL is the one that must survive refused input.
StorageModel StorageFromAnswer() {
  StorageModel r;
  r.ID = "04bdb3a1c5e7f90812d4e6a8";
  r.NEW.Name = "Plate archive";
  r.NEW.Description = "Object store for the plates read and their frames.";
  r.NEW.ShortDescription = "Object store";
  r.NEW.Logo = "https://catalog.plek.test/logos/store.png";
  r.NEW.Type = "s3";
  r.NEW.DCacronym = "DC_tls";
  r.NEW.URL = "https://store.tls.plek.test/plates";
  r.NEW.Size = 500;
  r.NEW.Encryption = true;
  r.NEW.Redundancy = "RAID5";
  r.NEW.Throughput = "1Gb/s";
  r.NEW.BookingPrice = 30;
  return r;
}

// Decodes into a fresh record. The check is an EXPECT because gtest's ASSERT macros cannot be used
// in a function that returns a value; after a failure the caller still gets the record as far as
// it was filled.
template <class R>
R MustDecode(std::string_view text) {
  R r;
  json::DecodeStatus status = json::Decode(text, &r);
  EXPECT_THAT(status, IsOk());
  return r;
}

// Each full record, filled from a catalog answer: every member lands in its field, and an
// unknown member ("version") is skipped without error.
TEST(CatalogAnswerTest, FillsEveryField) {
  EXPECT_EQ(MustDecode<ComputingModel>(kComputingAnswer), ComputingFromAnswer());
  EXPECT_EQ(MustDecode<DatacenterModel>(kDatacenterAnswer), DatacenterFromAnswer());
  EXPECT_EQ(MustDecode<DataModel>(kDataAnswer), DataFromAnswer());
  EXPECT_EQ(MustDecode<StorageModel>(kStorageAnswer), StorageFromAnswer());
}

TEST(CatalogAnswerTest, IdentifierInAnyCaseFillsID) {
  // Member names are matched without regard to case, here "id" and "iD" for ID.
  EXPECT_EQ(MustDecode<ComputingModel>(R"({"id": "5099803df3f4948bd2f98391"})").ID,
            "5099803df3f4948bd2f98391");
  EXPECT_EQ(MustDecode<StorageModel>(R"({"iD": "04bdb3a1c5e7f90812d4e6a8"})").ID,
            "04bdb3a1c5e7f90812d4e6a8");
}

// The datacenter's price is signed, the storage's is not.
TEST(CatalogAnswerTest, NegativeBookingPrice) {
  // Both records read the same text, so the different outcomes come from the type of their
  // BookingPrice field alone.
  constexpr std::string_view kAnswer = R"({"name": "n", "bookingPrice": -5})";
  DatacenterModel dc;
  EXPECT_TRUE(json::Decode(kAnswer, &dc).ok());
  EXPECT_EQ(dc.NEW.BookingPrice, -5);

  StorageModel st;
  json::DecodeStatus status = json::Decode(kAnswer, &st);
  EXPECT_EQ(status.code, Code::kMismatch);
  // The value that does not fit is not stored, neither wrapped around nor cut; the field keeps its
  // 0.
  EXPECT_EQ(st.NEW.BookingPrice, 0u);
  // "name" comes first in the text, so this shows that a member already set is not taken back when
  // a later one mismatches.
  EXPECT_EQ(st.NEW.Name, "n");
}

// An error page leaves a new record empty; an error object is no error but fills nothing.
TEST(CatalogAnswerTest, AnswerThatIsNoRecord) {
  DatacenterModel dc;
  // Malformed text is told apart from a value of the wrong kind: kSyntax here, kMismatch for the
  // negative price above.
  EXPECT_EQ(json::Decode("<html><body>502 Bad Gateway</body></html>", &dc).code, Code::kSyntax);
  EXPECT_EQ(dc, DatacenterModel{});
  // Neither "error" nor "code" is a field of the record. Success therefore does not mean that
  // anything was filled, and a caller has to look at the fields.
  EXPECT_TRUE(json::Decode(R"({"error": "not found", "code": 404})", &dc).ok());
  EXPECT_EQ(dc, DatacenterModel{});
}

TEST(LinkTest, FillsFromWorkflowLink) {
  // The two texts spell the last member "dcLink" and "dclink"; both must reach the same field.
  EXPECT_EQ(MustDecode<Link>(R"({"source": "alpr-1", "destination": "dc-tls", "dcLink": true})"),
            (Link{"alpr-1", "dc-tls", true}));
  EXPECT_EQ(MustDecode<Link>(R"({"source": "cam12", "destination": "alpr-1", "dclink": false})"),
            (Link{"cam12", "alpr-1", false}));
}

// The overlay: a workflow's component object applied to the NEW part of a record that the
// catalog answer has filled.
TEST(OverlayTest, MergesIntoDatacenter) {
  // Each case decodes its object over the catalog's record, and expect makes the same change by
  // hand on a copy. A null empties a list but leaves a nested object as it was, and a value of the
  // wrong kind reports kMismatch and leaves its member alone. The lambdas capture nothing, which
  // lets them convert to plain function pointers.
  static const struct {
    const char* name;
    std::string_view object;
    Code code;
    void (*expect)(DatacenterNEWModel*);  // from the catalog's NEW part to the merged one
  } kCases[] = {
      {"hosts text and null", R"({"hosts": ["10.30.0.5:2376", null]})", Code::kOk,
       [](DatacenterNEWModel* n) {
         // The null keeps the entry already at its position, so the second catalog host stays; the
         // third goes because the new list has two entries.
         n->Hosts = {"10.30.0.5:2376", "10.20.0.12:2376"};
       }},
      {"hosts null empties", R"({"hosts": null})", Code::kOk,
       [](DatacenterNEWModel* n) { n->Hosts.clear(); }},
      {"hosts as one string", R"({"hosts": "10.30.0.5:2376"})", Code::kMismatch,
       [](DatacenterNEWModel*) {}},
      {"gpu merged by position", R"({"gpu": [{"model": "X"}]})", Code::kOk,
       [](DatacenterNEWModel* n) {
         // The list shrinks to the length of the new one, while the entry that remains is merged:
         // it keeps 10496 cores, 24576 memory and 328 tensor cores and only its model changes.
         n->GPU.resize(1);
         n->GPU[0].Model = "X";
       }},
      {"cpu with only cores", R"({"cpu": {"cores": 8}})", Code::kOk,
       [](DatacenterNEWModel* n) { n->CPU.Cores = 8; }},
      {"cpu null", R"({"cpu": null})", Code::kOk, [](DatacenterNEWModel*) {}},
      {"cpu array", R"({"cpu": [8, "x86_64"]})", Code::kMismatch, [](DatacenterNEWModel*) {}},
      {"ID is no member", R"({"ID": "dc-tls", "name": "Mine"})", Code::kOk,
       [](DatacenterNEWModel* n) { n->Name = "Mine"; }},
      {"component's own members skipped",
       R"({"referenceID": "6011b2c4a8e5f1d3b7c90a42", "bookingPrice": -1, "x": {"y": [1]}})",
       Code::kOk, [](DatacenterNEWModel* n) { n->BookingPrice = -1; }},
      {"ram merged", R"({"ram": {"ecc": false}})", Code::kOk,
       [](DatacenterNEWModel* n) { n->RAM.Ecc = false; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Decoded anew for each case, so that one overlay does not build on the one before.
    DatacenterModel record = MustDecode<DatacenterModel>(kDatacenterAnswer);
    DatacenterModel want = DatacenterFromAnswer();
    c.expect(&want.NEW);
    // The target is NEW and not the whole record. That is why "ID" in an overlay matches nothing
    // and the record keeps the catalog's identifier.
    EXPECT_EQ(json::Decode(c.object, &record.NEW).code, c.code);
    EXPECT_EQ(record, want);
  }
}

TEST(OverlayTest, MergesIntoComputingRequirements) {
  ComputingModel record = MustDecode<ComputingModel>(kComputingAnswer);
  EXPECT_TRUE(
      json::Decode(R"({"execution_requirements": {"ram": 16384}, "arguments": ["-c", "us"]})",
                   &record.NEW)
          .ok());
  // Of the requirements only ram changes, the other five keep the catalog's values. The argument
  // list goes from four entries to two, so "-j" and its path must not linger.
  ComputingModel want = ComputingFromAnswer();
  want.NEW.ExecutionRequirements.RAM = 16384;
  want.NEW.Arguments = {"-c", "us"};
  EXPECT_EQ(record, want);
}

TEST(DatacenterCountsTest, ReportsCoresGpusAndRam) {
  const DatacenterModel dc = DatacenterFromAnswer();
  // The totals come from different places: the cores field of the one CPU entry, the length of the
  // GPU list and the size of the RAM.
  EXPECT_EQ(dc.GetTotalCPUs(), 64u);
  EXPECT_EQ(dc.GetTotalGPUs(), 2u);
  EXPECT_EQ(dc.GetTotalRAM(), 262144u);

  // An untouched record counts zero everywhere, so the totals need no check for an empty
  // datacenter.
  const DatacenterModel empty;
  EXPECT_EQ(empty.GetTotalCPUs(), 0u);
  EXPECT_EQ(empty.GetTotalGPUs(), 0u);
  EXPECT_EQ(empty.GetTotalRAM(), 0u);

  // Entries count whatever they hold.
  EXPECT_EQ(MustDecode<DatacenterModel>(R"({"gpu": [{}, null, {"model": "A100"}]})").GetTotalGPUs(),
            3u);
}

// Runs `fn` with file descriptor 1 sent to a temporary file and returns what was written there.
template <class Fn>
std::string CaptureStdout(Fn fn) {
  // Text still waiting in the stdio buffer must go out first, or it could be flushed into the
  // capture file later. For the same reason fn has to flush whatever it prints through stdio
  // before it returns.
  std::fflush(stdout);
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char path[] = "/tmp/models_test_stdout_XXXXXX";
  // The name is removed straight after creation; the file lives on through its descriptor and
  // disappears when that is closed.
  const int capture = ::mkstemp(path);
  if (capture < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return "";
  }
  ::unlink(path);
  // Keeps the real standard output open under another number, so that it can be put back after fn.
  const int saved = ::dup(1);
  ::dup2(capture, 1);
  // Runs in this process and not in a child, so changes that fn makes to the caller's objects
  // remain.
  fn();
  ::dup2(saved, 1);
  ::close(saved);

  // Descriptor 1 and capture share one file offset, which stands at the end after the writes, so
  // the file is rewound before reading.
  std::string out;
  ::lseek(capture, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(capture, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(capture);
  return out;
}

// Builds a string value directly, so the input test does not depend on the tree parser.
json::Value Text(std::string s) {
  json::Value v;
  v.type = json::Value::Type::kString;
  v.text = std::move(s);
  return v;
}

// A number also keeps its characters in text; only the type sets it apart from a string such as
// "42".
json::Value Number(std::string raw) {
  json::Value v;
  v.type = json::Value::Type::kNumber;
  v.text = std::move(raw);
  return v;
}

// An object with one member, used as an input value that is neither text nor number.
json::Value Object() {
  json::Value v;
  v.type = json::Value::Type::kObject;
  v.members.emplace_back("tier", Text("cold"));
  return v;
}

// Checks that `out` is, for each key in order, its notice followed by one alert line that names
// the key; returns a description of the first difference, or "".
std::string CheckNotices(std::string_view out, const std::vector<std::string>& keys) {
  // The colour, tag and two spaces that the default logger puts before an alert message.
  static constexpr std::string_view kTag = "\x1b[1;36m[A]\x1b[0m  ";
  // Each round strips what it has checked from the front of out, so both the order of the keys and
  // stray output between them matter.
  for (const std::string& key : keys) {
    const std::string notice = key + " is not an attribute of storage componants";
    // substr is cut at the end of out, so output that is too short simply compares unequal. The
    // notice ends without a newline, and the alert line follows directly after it.
    if (out.substr(0, notice.size()) != notice) return "no notice for " + key;
    out.remove_prefix(notice.size());
    const size_t end = out.find('\n');
    if (end == std::string_view::npos) return "no alert line after the notice for " + key;
    const std::string_view line = out.substr(0, end);
    // Only moves the start of the view; line still points into the same buffer and remains valid.
    out.remove_prefix(end + 1);
    // "2026/12/20 05:02:36.123 " is 24 bytes.
    if (line.size() < 24 + kTag.size() || line[4] != '/' || line[19] != '.' || line[23] != ' ')
      return "alert line for " + key + " has no time header: " + std::string(line);
    // The length test above has to come first, since it makes sure that the header and the tag lie
    // within the line.
    if (line.substr(24, kTag.size()) != kTag)
      return "alert line for " + key + " has no alert tag: " + std::string(line);
    // The search starts behind the tag, so a short key cannot be found by chance in the time or
    // the colour codes.
    if (line.find(key, 24 + kTag.size()) == std::string_view::npos)
      return "alert line does not name " + key + ": " + std::string(line);
  }
  // Anything left over is a notice for a key that should have been accepted, or one printed twice.
  if (!out.empty()) return "unexpected output: " + std::string(out);
  return "";
}

TEST(StorageInputTest, SetsUrlAndRefusesOtherKeys) {
  // A key equal to "url" in any case sets the URL if its value is a string. With a number it
  // changes nothing and is not reported either. "urls" is refused, so the whole key has to match.
  // The map sorts by byte value, which puts "Size" before "bucket".
  static const struct {
    const char* name;
    std::map<std::string, json::Value> inputs;
    const char* url;                   // NEW.URL afterwards
    std::vector<std::string> refused;  // keys reported, in map order
  } kCases[] = {
      {"empty", {}, "https://store.tls.plek.test/plates", {}},
      {"mixed case URL key",
       {{"uRl", Text("https://other.plek.test/b")}},
       "https://other.plek.test/b",
       {}},
      {"upper case URL key", {{"URL", Text("s3://plates")}}, "s3://plates", {}},
      {"URL key with a number", {{"Url", Number("42")}}, "https://store.tls.plek.test/plates", {}},
      {"two other keys",
       {{"bucket", Text("plates-2026")}, {"Size", Number("1000")}},
       "https://store.tls.plek.test/plates",
       {"Size", "bucket"}},
      {"URL key among others",
       {{"region", Object()}, {"url", Text("s3://eu/plates")}, {"urls", Text("s3://x")}},
       "s3://eu/plates",
       {"region", "urls"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StorageModel record = StorageFromAnswer();
    // The lambda holds record by reference, so one call yields both things to check: the changed
    // record and the printed notices.
    const std::string out = CaptureStdout([&] { record.AddUserInput(c.inputs); });
    StorageModel want = StorageFromAnswer();
    want.NEW.URL = c.url;
    // Compares the whole record: a refused key must not reach a field, even when it bears a
    // field's name, as "Size" does. The size stays 500.
    EXPECT_EQ(record, want);
    EXPECT_EQ(CheckNotices(out, c.refused), "");
  }
}

// The encoder writes the flat form that the decoder reads.
TEST(EncodeTest, RoundTrips) {
  const auto round_trip = [](const auto& record) {
    // decltype(record) is a const reference; stripping both gives a plain type that can be
    // default-constructed and decoded into.
    std::remove_cvref_t<decltype(record)> back;
    const std::string text = json::Encode(record);
    EXPECT_TRUE(json::Decode(text, &back).ok()) << text;
    // Starting from an empty record, a member that the encoder left out must come back equal to
    // its default, or this comparison fails.
    EXPECT_EQ(back, record) << text;
  };
  round_trip(MustDecode<ComputingModel>(kComputingAnswer));
  round_trip(MustDecode<DatacenterModel>(kDatacenterAnswer));
  round_trip(MustDecode<DataModel>(kDataAnswer));
  round_trip(MustDecode<StorageModel>(kStorageAnswer));
  round_trip(Link{"cam12", "alpr-1", true});

  // Limits and texts that need escapes survive too.
  DatacenterModel dc = DatacenterFromAnswer();
  // The smallest 32-bit int, written as a difference because 2147483648 does not fit an int and so
  // cannot simply be negated.
  dc.NEW.BookingPrice = -2147483647 - 1;
  // The largest 32-bit unsigned value, which a reader going through a signed int would lose.
  dc.NEW.CPU.Cores = 4294967295u;
  dc.NEW.Description = "quote \" backslash \\ tab \t newline \n \xc3\xa9";
  round_trip(dc);
}

// Empty records show which members carry the omit mark and the order of the members.
TEST(EncodeTest, EmptyRecordsOmitMarkedMembers) {
  // Each string is shared by the NEW part and its full record, since the full record writes the
  // same members inline after "ID". The requirements are written even when all of them are zero.
  static const std::string kRequirements =
      R"("execution_requirements":{"cpus":0,"gpus":0,"ram":0,"parallel":false,)"
      R"("scaling_model":0,"disk_io":""})";
  // Only "type" is missing. An empty list is written as [] and not as null or left out.
  static const std::string kDatacenterNew =
      R"("name":"","acronym":"","hosts":[],"description":"","short_description":"","logo":"",)"
      R"("cpu":{"cores":0,"architecture":"","shared":false,"minimum_memory":0,"platform":""},)"
      R"("ram":{"size":0,"ecc":false},"gpu":[],"owner":"","bookingPrice":0)";
  // Here too "type" is the one member left out; zero numbers and false are written.
  static const std::string kStorageNew =
      R"("name":"","description":"","short_description":"","logo":"","DCacronym":"","URL":"",)"
      R"("size":0,"encryption":false,"redundancy":"","throughput":"","bookingPrice":0)";
  // Both "name" and "type" are absent, unlike in the datacenter and storage records, where an
  // empty name is written.
  static const std::string kDataNew =
      R"("description":"","short_description":"","logo":"","dtype":"","example":"",)"
      R"("protocol":[],"location":"")";
  static const struct {
    const char* name;
    std::string got;
    std::string want;
  } kCases[] = {
      {"ComputingNEWModel", json::Encode(ComputingNEWModel{}), "{" + kRequirements + "}"},
      {"ComputingModel", json::Encode(ComputingModel{}), R"({"ID":"",)" + kRequirements + "}"},
      {"DatacenterNEWModel", json::Encode(DatacenterNEWModel{}), "{" + kDatacenterNew + "}"},
      {"DatacenterModel", json::Encode(DatacenterModel{}), R"({"ID":"",)" + kDatacenterNew + "}"},
      {"DataNEWModel", json::Encode(DataNEWModel{}), "{" + kDataNew + "}"},
      {"StorageNEWModel", json::Encode(StorageNEWModel{}), "{" + kStorageNew + "}"},
      {"Link", json::Encode(Link{}), R"({"source":"","destination":"","dcLink":false})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// A marked member comes back as soon as it holds something, in its place.
TEST(EncodeTest, WritesMarkedMembersWhenSet) {
  ComputingNEWModel computing;
  // Price and ports stand on either side of the requirements, so the expected text also shows that
  // a member returns to its own place and is not appended. Marked members that are still empty
  // stay out.
  computing.Price = 1;
  computing.Ports = {"80"};
  EXPECT_EQ(json::Encode(computing),
            R"({"price":1,"execution_requirements":{"cpus":0,"gpus":0,"ram":0,"parallel":false,)"
            R"("scaling_model":0,"disk_io":""},"ports":["80"]})");
  DataNEWModel data;
  data.Type = "file";
  // Looking for the member together with its two neighbours checks its place without spelling out
  // the rest of the record.
  EXPECT_NE(json::Encode(data).find(R"("dtype":"","type":"file","example":"")"), std::string::npos);
}

}  // namespace
}  // namespace plek::models
