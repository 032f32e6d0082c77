#include "journal/job_json.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <map>

#include "journal/errors.h"

namespace brenvale::journal {

using nlohmann::ordered_json;

std::string EncodeJob(const Job& job) {
  ordered_json j = ordered_json::object();
  j["SourceID"] = job.SourceID;
  j["RetryRequestID"] = job.RetryRequestID;
  j["RemoteEnded"] = job.RemoteEnded;
  j["InvalidPhoto"] = job.InvalidPhoto;
  j["ReceiptPending"] = job.ReceiptPending;
  j["ID"] = job.ID;
  j["Account"] = job.Account;
  j["Origin"] = job.Origin;
  j["Path"] = job.Candidate.Path;
  j["Filename"] = job.Candidate.Filename;
  j["Bytes"] = job.Candidate.Bytes;
  j["ModTime"] = job.Candidate.ModTime.FormatRFC3339();
  ordered_json file = ordered_json::object();
  file["Device"] = job.Candidate.File.Device;
  file["Inode"] = job.Candidate.File.Inode;
  j["File"] = std::move(file);
  j["GalleryID"] = job.Destination.GalleryID;
  j["SceneID"] = job.Destination.SceneID;
  j["Name"] = job.Destination.Name;
  j["SHA256"] = job.SHA256;
  j["RangeHashes"] =
      job.RangeHashes.empty() ? ordered_json(nullptr) : ordered_json(job.RangeHashes);
  j["UploadID"] = job.UploadID;
  j["PhotoID"] = job.PhotoID;
  j["State"] = job.State;
  j["Control"] = job.Control;
  j["Message"] = job.Message;
  if (job.Parts.empty()) {
    j["Parts"] = nullptr;
  } else {
    ordered_json parts = ordered_json::array();
    for (const Part& p : job.Parts) {
      ordered_json part = ordered_json::object();
      part["partNumber"] = p.PartNumber;
      part["bytes"] = p.Bytes;
      parts.push_back(std::move(part));
    }
    j["Parts"] = std::move(parts);
  }
  // File names need not be valid UTF-8; such bytes are written as U+FFFD (the path
  // column keeps the exact bytes).
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

base::Error invalid(const std::string& key, const char* want) {
  return base::Errorf("{}: {} is not {}", ErrInvalidJob, key, want);
}

base::Error readString(const std::string& key, const ordered_json& v, std::string& out) {
  if (!v.is_string()) return invalid(key, "a string");
  out = v.get<std::string>();
  return {};
}

base::Error readBool(const std::string& key, const ordered_json& v, bool& out) {
  if (!v.is_boolean()) return invalid(key, "true or false");
  out = v.get<bool>();
  return {};
}

base::Error readInt(const std::string& key, const ordered_json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return invalid(key, "in range");
    out = static_cast<int64_t>(v.get<uint64_t>());
    return {};
  }
  if (!v.is_number_integer()) return invalid(key, "an integer");
  out = v.get<int64_t>();
  return {};
}

base::Error readUint(const std::string& key, const ordered_json& v, uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return {};
  }
  if (!v.is_number_integer() || v.get<int64_t>() < 0) return invalid(key, "an unsigned integer");
  out = static_cast<uint64_t>(v.get<int64_t>());
  return {};
}

using Reader = std::function<base::Error(const std::string& key, const ordered_json&)>;

// Applies each key of obj, matched in any letter case, to its reader; null values
// and unknown keys are skipped.
base::Error readObject(const ordered_json& obj, const std::map<std::string, Reader>& readers) {
  if (!obj.is_object()) return base::Errorf("{}: not an object", ErrInvalidJob);
  for (const auto& [key, value] : obj.items()) {
    if (value.is_null()) continue;
    auto it = readers.find(lower(key));
    if (it == readers.end()) continue;
    if (base::Error err = it->second(key, value)) return err;
  }
  return {};
}

Reader str(std::string& out) {
  return [&out](const std::string& k, const ordered_json& v) { return readString(k, v, out); };
}
Reader boolean(bool& out) {
  return [&out](const std::string& k, const ordered_json& v) { return readBool(k, v, out); };
}
Reader integer(int64_t& out) {
  return [&out](const std::string& k, const ordered_json& v) { return readInt(k, v, out); };
}
Reader uinteger(uint64_t& out) {
  return [&out](const std::string& k, const ordered_json& v) { return readUint(k, v, out); };
}

}  // namespace

base::Result<Job> DecodeJob(std::string_view payload) {
  ordered_json doc = ordered_json::parse(payload, nullptr, false);
  if (doc.is_discarded()) return base::Errorf("{}: malformed JSON", ErrInvalidJob);

  Job job;
  Candidate& c = job.Candidate;
  Destination& d = job.Destination;
  const std::map<std::string, Reader> readers = {
      {"sourceid", str(job.SourceID)},
      {"retryrequestid", str(job.RetryRequestID)},
      {"remoteended", boolean(job.RemoteEnded)},
      {"invalidphoto", boolean(job.InvalidPhoto)},
      {"receiptpending", boolean(job.ReceiptPending)},
      {"id", str(job.ID)},
      {"account", str(job.Account)},
      {"origin", str(job.Origin)},
      {"path", str(c.Path)},
      {"filename", str(c.Filename)},
      {"bytes", integer(c.Bytes)},
      {"modtime",
       [&c](const std::string& k, const ordered_json& v) -> base::Error {
         if (!v.is_string()) return invalid(k, "a time");
         auto t = base::Time::ParseRFC3339(v.get<std::string>());
         if (!t.ok()) return invalid(k, "an RFC 3339 time");
         c.ModTime = *t;
         return {};
       }},
      {"file",
       [&c](const std::string&, const ordered_json& v) {
         return readObject(
             v, {{"device", uinteger(c.File.Device)}, {"inode", uinteger(c.File.Inode)}});
       }},
      {"galleryid", str(d.GalleryID)},
      {"sceneid", str(d.SceneID)},
      {"name", str(d.Name)},
      {"sha256", str(job.SHA256)},
      {"rangehashes",
       [&job](const std::string& k, const ordered_json& v) -> base::Error {
         if (!v.is_array()) return invalid(k, "a list");
         job.RangeHashes.clear();
         for (const auto& item : v) {
           std::string hash;
           if (base::Error err = readString(k, item, hash)) return err;
           job.RangeHashes.push_back(std::move(hash));
         }
         return {};
       }},
      {"uploadid", str(job.UploadID)},
      {"photoid", str(job.PhotoID)},
      {"state", str(job.State)},
      {"control", str(job.Control)},
      {"message", str(job.Message)},
      {"parts",
       [&job](const std::string& k, const ordered_json& v) -> base::Error {
         if (!v.is_array()) return invalid(k, "a list");
         job.Parts.clear();
         for (const auto& item : v) {
           Part p;
           if (base::Error err = readObject(
                   item, {{"partnumber", integer(p.PartNumber)}, {"bytes", integer(p.Bytes)}})) {
             return err;
           }
           job.Parts.push_back(p);
         }
         return {};
       }},
  };
  if (base::Error err = readObject(doc, readers)) return err;
  return job;
}

}  // namespace brenvale::journal
