// Counters that tests and demos read from /dev/stats: what the service received and
// answered, per route, per upload and per part number.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace brenvale::devservice {

class Stats {
 public:
  void Count(const std::string& name, int64_t by = 1) { counters_[name] += by; }
  // One part stored for an upload (a repeated PUT of the same part counts again).
  // A part sent again while the service held it counts as "parts.resent_after_cut"
  // when the answer to its last PUT was cut, else as "parts.resent_while_held".
  void PartReceived(const std::string& upload_id, int part_number, bool was_held);
  // The answer to a stored part's PUT was cut: the client cannot know it is held.
  void PartAnswerCut(const std::string& upload_id, int part_number);
  // A part's PUT from the arrival of its whole body until it is held or refused. A view
  // of its upload served meanwhile cannot show the part (its sender may have been
  // killed before the answer), so a client that sends it again after that view counts
  // as "parts.resent_after_view" instead.
  void PartArriving(const std::string& upload_id, int part_number);
  void PartArrived(const std::string& upload_id, int part_number);
  // An upload's view with the parts it shows as held.
  void UploadViewed(const std::string& upload_id, const std::map<int, int64_t>& held);

  nlohmann::ordered_json ToJson() const;
  void Reset();

 private:
  std::map<std::string, int64_t> counters_;
  std::map<std::string, int64_t> parts_received_;                   // upload id → PUTs stored
  std::map<int, int64_t> part_puts_;                                // part number → PUTs stored
  std::map<std::string, std::map<int, int64_t>> upload_part_puts_;  // upload → number → PUTs
  std::map<std::string, std::map<int, bool>> cut_;      // upload → number → last answer cut
  std::map<std::string, std::map<int, int>> arriving_;  // upload → number → PUTs storing
  std::map<std::string, std::map<int, bool>> unseen_;   // upload → number → arriving at view
};

}  // namespace brenvale::devservice
