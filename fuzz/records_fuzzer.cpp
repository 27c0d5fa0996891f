// Fuzzes Decode into every catalog record, checking for each: a syntax error is reported for all
// record types alike and leaves the record untouched; whatever a decode produced survives a round
// trip through Encode; applying the same text twice changes nothing more; a full record's NEW part
// ends as the NEW record alone would; a text that is no object applies nothing; and every decode
// ends the same on the decoder's shortcuts, at a block width picked per input, and on its plain
// rules alone, byte by byte. Each check runs on an
// empty record and on one filled from a catalog answer, which the text then overlays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/decode.h"
#include "models/computing.h"
#include "models/data.h"
#include "models/datacenter.h"
#include "models/links.h"
#include "models/storage.h"

#include "decode_both_ways.h"
#include "fuzz_check.h"

namespace {

using plek::json::DecodeStatus;
using namespace plek::models;

constexpr std::string_view kComputingAnswer = R"({
  "ID": "5099803df3f4948bd2f98391", "name": "alpr", "description": "Reads licence plates.",
  "short_description": "Plates", "logo": "https://catalog.plek.test/logos/alpr.png",
  "type": "computing", "owner": "Traffic Lab", "license": "GPLv3", "price": 12,
  "execution_requirements": {"cpus": 4, "gpus": 1, "ram": 8192, "parallel": true,
                             "scaling_model": 2, "disk_io": "low"},
  "dinputs": ["IN1"], "doutputs": ["OUT1", "OUT2"], "image": "plek/alpr:2.3.1",
  "command": "alpr", "arguments": ["-c", "eu"], "environment": ["ALPR_TOPN=5"],
  "ports": ["8080", "9090"]})";

constexpr std::string_view kDatacenterAnswer = R"({
  "ID": "6011b2c4a8e5f1d3b7c90a42", "name": "Toulouse edge", "type": "datacenter",
  "acronym": "DC_tls", "hosts": ["10.20.0.11:2376", "edge3.tls.plek.test:2376"],
  "description": "Edge cluster.", "short_description": "Edge", "logo": "",
  "cpu": {"cores": 64, "architecture": "x86_64", "shared": true, "minimum_memory": 1024,
          "platform": "linux"},
  "ram": {"size": 262144, "ecc": true},
  "gpu": [{"cuda_cores": 10496, "model": "RTX 3090", "memory": 24576, "tensor_cores": 328},
          {"cuda_cores": 6912, "model": "A100", "memory": 40960, "tensor_cores": 432}],
  "owner": "City of Toulouse", "bookingPrice": -120})";

constexpr std::string_view kDataAnswer = R"({
  "ID": "5f2a9c1e7b3d4a6f8e0c1b2d", "name": "Camera 12 footage", "description": "One hour.",
  "short_description": "Footage", "logo": "", "dtype": "video/mp4", "type": "file",
  "example": "AAAAIGZ0eXBpc29t", "protocol": ["http", "ftp"],
  "location": "/mnt/footage/cam12.mp4"})";

constexpr std::string_view kStorageAnswer = R"({
  "ID": "04bdb3a1c5e7f90812d4e6a8", "name": "Plate archive", "description": "Object store.",
  "short_description": "Store", "logo": "", "type": "s3", "DCacronym": "DC_tls",
  "URL": "https://store.tls.plek.test/plates", "size": 500, "encryption": true,
  "redundancy": "RAID5", "throughput": "1Gb/s", "bookingPrice": 30})";

constexpr std::string_view kLinkAnswer =
    R"({"source": "computing_1", "destination": "storage_2", "dcLink": true})";

template <class R>
R FromAnswer(std::string_view answer) {
  R r;
  CHECK(DecodeBothWays(answer, &r).ok());
  return r;
}

bool StartsWithObject(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// Applies `text` to a copy of `start` and checks the record-level invariants; returns the result.
template <class R>
R Overlay(std::string_view text, const R& start, bool* syntax_error) {
  R r = start;
  const DecodeStatus status = DecodeBothWays(text, &r);
  *syntax_error = status.code == DecodeStatus::Code::kSyntax;
  if (*syntax_error) {
    CHECK(r == start && status.offset <= text.size());
    return r;
  }
  if (!StartsWithObject(text)) CHECK(r == start);

  R back;
  CHECK(DecodeBothWays(plek::json::Encode(r), &back).ok());
  CHECK(back == r);

  R again = r;
  CHECK(DecodeBothWays(text, &again).code != DecodeStatus::Code::kSyntax);
  CHECK(again == r);
  return r;
}

// Checks a full record and its NEW part on one start value; all must agree on the syntax.
template <class Full, class New>
void CheckPair(std::string_view text, const Full& start, bool syntax_error) {
  bool full_error = false, new_error = false;
  const Full full = Overlay(text, start, &full_error);
  const New part = Overlay(text, start.NEW, &new_error);
  CHECK(full_error == syntax_error && new_error == syntax_error);
  // "ID" is no member of the NEW part, so the flattened members land the same way.
  CHECK(full.NEW == part);
}

template <class Full, class New>
void CheckRecord(std::string_view text, std::string_view answer, bool syntax_error) {
  CheckPair<Full, New>(text, Full{}, syntax_error);
  CheckPair<Full, New>(text, FromAnswer<Full>(answer), syntax_error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PickBlockWidth(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The link decides what a syntax error is; every other record must agree.
  bool syntax_error = false;
  (void)Overlay(text, Link{}, &syntax_error);
  bool filled_error = false;
  (void)Overlay(text, FromAnswer<Link>(kLinkAnswer), &filled_error);
  CHECK(filled_error == syntax_error);

  CheckRecord<ComputingModel, ComputingNEWModel>(text, kComputingAnswer, syntax_error);
  CheckRecord<DatacenterModel, DatacenterNEWModel>(text, kDatacenterAnswer, syntax_error);
  CheckRecord<DataModel, DataNEWModel>(text, kDataAnswer, syntax_error);
  CheckRecord<StorageModel, StorageNEWModel>(text, kStorageAnswer, syntax_error);
  return 0;
}
