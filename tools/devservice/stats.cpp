#include "devservice/stats.h"

namespace brenvale::devservice {

void Stats::PartReceived(const std::string& upload_id, int part_number, bool was_held) {
  bool& cut = cut_[upload_id][part_number];
  if (was_held) Count(cut ? "parts.resent_after_cut" : "parts.resent_while_held");
  cut = false;
  ++parts_received_[upload_id];
  ++part_puts_[part_number];
  ++upload_part_puts_[upload_id][part_number];
}

nlohmann::ordered_json Stats::ToJson() const {
  nlohmann::ordered_json j;
  j["counters"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : counters_) j["counters"][k] = v;
  j["partsReceived"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : parts_received_) j["partsReceived"][k] = v;
  j["partPuts"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : part_puts_) j["partPuts"][std::to_string(k)] = v;
  j["uploadPartPuts"] = nlohmann::ordered_json::object();
  for (const auto& [id, per] : upload_part_puts_) {
    auto& o = j["uploadPartPuts"][id] = nlohmann::ordered_json::object();
    for (const auto& [n, v] : per) o[std::to_string(n)] = v;
  }
  return j;
}

void Stats::PartAnswerCut(const std::string& upload_id, int part_number) {
  cut_[upload_id][part_number] = true;
}

void Stats::Reset() { *this = Stats(); }

}  // namespace brenvale::devservice
