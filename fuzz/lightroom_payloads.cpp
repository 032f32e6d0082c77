// The Lightroom records' JSON: the stored run and export payloads, and the bodies the
// plug-in sends (runs, exports, recovery scopes) read with strict keys. The first byte
// picks the record. A decodable record must survive encoding and decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "journal/lightroom_json.h"

using namespace brenvale;
using journal::JSONKeys;

namespace {

// Aborts unless the record's own encoding passes the strict decoder, so ToJSON must write no key
// that FromJSON refuses. The text comparison also catches differences that == does not look at.
template <typename Record>
void roundTrip(const Record& record) {
  const nlohmann::ordered_json encoded = journal::ToJSON(record);
  Record again;
  if (journal::FromJSON(encoded, again, JSONKeys::Strict)) std::abort();
  if (!(again == record)) std::abort();
  if (journal::EncodeJSON(journal::ToJSON(again)) != journal::EncodeJSON(encoded)) std::abort();
}

template <typename Record>
void fromBody(std::string_view body) {
  // The false turns exceptions off: malformed text yields a discarded value instead of a throw
  // that would end the run.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return;
  Record record;
  // A true result is an error; refusing arbitrary input is normal, so only accepted records must
  // round-trip.
  if (journal::FromJSON(json, record, JSONKeys::Strict)) return;
  roundTrip(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without this, data[0] would read past the input and size - 1 would wrap around.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 'r': {
      auto run = journal::DecodeLightroomRun(text);
      if (!run.ok()) break;
      auto again = journal::DecodeLightroomRun(journal::EncodeLightroomRun(*run));
      if (!again.ok() || !(*again == *run)) std::abort();
      // Compares two encodings, not the input, whose spacing may differ for an equal record.
      if (journal::EncodeLightroomRun(*again) != journal::EncodeLightroomRun(*run)) std::abort();
      break;
    }
    case 'e': {
      auto e = journal::DecodeLightroomExport(text);
      if (!e.ok()) break;
      auto again = journal::DecodeLightroomExport(journal::EncodeLightroomExport(*e));
      if (!again.ok() || !(*again == *e)) std::abort();
      if (journal::EncodeLightroomExport(*again) != journal::EncodeLightroomExport(*e)) {
        std::abort();
      }
      break;
    }
    case 'R':
      fromBody<journal::LightroomRun>(text);
      break;
    case 'E':
      fromBody<journal::LightroomExport>(text);
      break;
    // Any other first byte is dropped too: {} arrives here as }, which does not parse.
    default:
      fromBody<journal::LightroomRecoveryScope>(text);
      break;
  }
  return 0;
}
