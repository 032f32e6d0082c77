#include "journal/job_json.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <unordered_map>

#include "journal/errors.h"
#include "journal/job_json_fast.h"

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

// Field keys, lower-cased, so that keys in any letter case find their field.
enum class Key {
  SourceID,
  RetryRequestID,
  RemoteEnded,
  InvalidPhoto,
  ReceiptPending,
  ID,
  Account,
  Origin,
  Path,
  Filename,
  Bytes,
  ModTime,
  File,
  GalleryID,
  SceneID,
  Name,
  SHA256,
  RangeHashes,
  UploadID,
  PhotoID,
  State,
  Control,
  Message,
  Parts,
  Device,
  Inode,
  PartNumber,
};

const std::unordered_map<std::string, Key>& jobKeys() {
  static const std::unordered_map<std::string, Key> keys = {
      {"sourceid", Key::SourceID},
      {"retryrequestid", Key::RetryRequestID},
      {"remoteended", Key::RemoteEnded},
      {"invalidphoto", Key::InvalidPhoto},
      {"receiptpending", Key::ReceiptPending},
      {"id", Key::ID},
      {"account", Key::Account},
      {"origin", Key::Origin},
      {"path", Key::Path},
      {"filename", Key::Filename},
      {"bytes", Key::Bytes},
      {"modtime", Key::ModTime},
      {"file", Key::File},
      {"galleryid", Key::GalleryID},
      {"sceneid", Key::SceneID},
      {"name", Key::Name},
      {"sha256", Key::SHA256},
      {"rangehashes", Key::RangeHashes},
      {"uploadid", Key::UploadID},
      {"photoid", Key::PhotoID},
      {"state", Key::State},
      {"control", Key::Control},
      {"message", Key::Message},
      {"parts", Key::Parts},
      {"device", Key::Device},
      {"inode", Key::Inode},
      {"partnumber", Key::PartNumber},
  };
  return keys;
}

// Calls fn(key, value) for each known key of obj in document order; null values are
// skipped like absent ones.
template <typename Fn>
base::Error eachKey(const ordered_json& obj, Fn&& fn) {
  if (!obj.is_object()) return base::Errorf("{}: not an object", ErrInvalidJob);
  const auto& keys = jobKeys();
  for (const auto& [name, value] : obj.items()) {
    if (value.is_null()) continue;
    auto it = keys.find(lower(name));
    if (it == keys.end()) continue;
    if (base::Error err = fn(it->second, name, value)) return err;
  }
  return {};
}

base::Error readFile(const ordered_json& obj, FileID& file) {
  return eachKey(obj, [&](Key key, const std::string& name, const ordered_json& v) {
    if (key == Key::Device) return readUint(name, v, file.Device);
    if (key == Key::Inode) return readUint(name, v, file.Inode);
    return base::Error();
  });
}

base::Error readPart(const ordered_json& obj, Part& part) {
  return eachKey(obj, [&](Key key, const std::string& name, const ordered_json& v) {
    if (key == Key::PartNumber) return readInt(name, v, part.PartNumber);
    if (key == Key::Bytes) return readInt(name, v, part.Bytes);
    return base::Error();
  });
}

base::Error readField(Job& job, Key key, const std::string& name, const ordered_json& v) {
  Candidate& c = job.Candidate;
  Destination& d = job.Destination;
  switch (key) {
    case Key::SourceID:
      return readString(name, v, job.SourceID);
    case Key::RetryRequestID:
      return readString(name, v, job.RetryRequestID);
    case Key::RemoteEnded:
      return readBool(name, v, job.RemoteEnded);
    case Key::InvalidPhoto:
      return readBool(name, v, job.InvalidPhoto);
    case Key::ReceiptPending:
      return readBool(name, v, job.ReceiptPending);
    case Key::ID:
      return readString(name, v, job.ID);
    case Key::Account:
      return readString(name, v, job.Account);
    case Key::Origin:
      return readString(name, v, job.Origin);
    case Key::Path:
      return readString(name, v, c.Path);
    case Key::Filename:
      return readString(name, v, c.Filename);
    case Key::Bytes:
      return readInt(name, v, c.Bytes);
    case Key::ModTime: {
      if (!v.is_string()) return invalid(name, "a time");
      auto t = base::Time::ParseRFC3339(v.get_ref<const std::string&>());
      if (!t.ok()) return invalid(name, "an RFC 3339 time");
      c.ModTime = *t;
      return {};
    }
    case Key::File:
      return readFile(v, c.File);
    case Key::GalleryID:
      return readString(name, v, d.GalleryID);
    case Key::SceneID:
      return readString(name, v, d.SceneID);
    case Key::Name:
      return readString(name, v, d.Name);
    case Key::SHA256:
      return readString(name, v, job.SHA256);
    case Key::RangeHashes: {
      if (!v.is_array()) return invalid(name, "a list");
      job.RangeHashes.clear();
      for (const auto& item : v) {
        std::string hash;
        if (base::Error err = readString(name, item, hash)) return err;
        job.RangeHashes.push_back(std::move(hash));
      }
      return {};
    }
    case Key::UploadID:
      return readString(name, v, job.UploadID);
    case Key::PhotoID:
      return readString(name, v, job.PhotoID);
    case Key::State:
      return readString(name, v, job.State);
    case Key::Control:
      return readString(name, v, job.Control);
    case Key::Message:
      return readString(name, v, job.Message);
    case Key::Parts: {
      if (!v.is_array()) return invalid(name, "a list");
      job.Parts.clear();
      for (const auto& item : v) {
        Part p;
        if (base::Error err = readPart(item, p)) return err;
        job.Parts.push_back(p);
      }
      return {};
    }
    default:  // keys of nested objects mean nothing at the top
      return {};
  }
}

}  // namespace

base::Result<Job> DecodeJob(std::string_view payload) {
  if (std::optional<Job> job = DecodeJobFast(payload)) return std::move(*job);
  return DecodeJobGeneral(payload);
}

base::Result<Job> DecodeJobGeneral(std::string_view payload) {
  ordered_json doc = ordered_json::parse(payload, nullptr, false);
  if (doc.is_discarded()) return base::Errorf("{}: malformed JSON", ErrInvalidJob);
  Job job;
  base::Error err = eachKey(doc, [&](Key key, const std::string& name, const ordered_json& v) {
    return readField(job, key, name, v);
  });
  if (err) return err;
  return job;
}

}  // namespace brenvale::journal
