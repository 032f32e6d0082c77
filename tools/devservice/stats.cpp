#include "devservice/stats.h"

namespace brenvale::devservice {

void Stats::PartReceived(const std::string& upload_id, int part_number, bool was_held) {
  bool& cut = cut_[upload_id][part_number];
  bool& unseen = unseen_[upload_id][part_number];
  // A view that could not show the part excuses one PUT of it sent again; the PUT that
  // was arriving during that view leaves the excuse in place.
  if (was_held) {
    Count(cut      ? "parts.resent_after_cut"
          : unseen ? "parts.resent_after_view"
                   : "parts.resent_while_held");
    unseen = false;
  }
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

void Stats::PartArriving(const std::string& upload_id, int part_number) {
  ++arriving_[upload_id][part_number];
}

void Stats::PartArrived(const std::string& upload_id, int part_number) {
  auto& arriving = arriving_[upload_id];
  if (--arriving[part_number] <= 0) arriving.erase(part_number);
}

void Stats::UploadViewed(const std::string& upload_id, const std::map<int, int64_t>& held) {
  auto& unseen = unseen_[upload_id];
  for (const auto& [n, count] : arriving_[upload_id]) {
    if (!held.count(n)) unseen[n] = true;
  }
  // A later view that shows the part held leaves the client no excuse.
  for (const auto& [n, bytes] : held) {
    if (!arriving_[upload_id].count(n)) unseen[n] = false;
  }
}

void Stats::Reset() { *this = Stats(); }

}  // namespace brenvale::devservice
