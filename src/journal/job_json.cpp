/*
 * Writes a job as a JSON object and reads such a record back. Encoding spreads the candidate and
 * the destination over the top level and nests only the file identity and the parts. Decoding
 * tries DecodeJobFast first and gives what that declines to DecodeJobGeneral, where eachKey walks
 * the parsed object and readField stores each value in its member. The first bad value ends the
 * read with an error built on ErrInvalidJob. UploadIDOfDamaged stands apart and picks a single
 * value out of a record that need not decode.
 */
#include "journal/job_json.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/files.h"
#include "journal/errors.h"
#include "journal/job_json_fast.h"

namespace brenvale::journal {

using nlohmann::ordered_json;

std::string EncodeJob(const Job& job) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // stored text; moving a line changes the bytes written for the same job.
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
  // An empty list is stored as null, not as []. Reading skips null and leaves the member at its
  // default, so it comes back empty; Parts works the same way.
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
      // Part keys begin with a small letter, unlike those of the job. Since keys are matched
      // without regard to case, "bytes" here finds the same table entry as the job's "Bytes".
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

// key is the spelling found in the document, so the message ends, for example, in "Bytes is not an
// integer".
base::Error invalid(const std::string& key, const char* want) {
  return base::Errorf("{}: {} is not {}", ErrInvalidJob, key, want);
}

// The type is tested before get, which would throw on a mismatch. As in the other readers, out
// changes only on success.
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

// The parser stores non-negative integers as unsigned and negative ones as signed, hence the two
// branches. A number with a fraction or exponent, even 4.0, is neither and is refused.
base::Error readInt(const std::string& key, const ordered_json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    // Without this test 9223372036854775808, one above the largest int64_t, would turn negative in
    // the cast.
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
  // The integer test must come first, as get would throw on a string. A parsed -1 arrives here and
  // is refused instead of wrapping to a huge value.
  if (!v.is_number_integer() || v.get<int64_t>() < 0) return invalid(key, "an unsigned integer");
  out = static_cast<uint64_t>(v.get<int64_t>());
  return {};
}

// One set for the job and its nested objects: Bytes serves both the job and a part, while Device,
// Inode and PartNumber have a meaning only inside nested objects.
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

struct KeyName {
  std::string_view name;
  Key key;
};

// Matched without regard to ASCII letter case, whatever the locale: in some the C
// library's case mapping leaves 'I' as it is.
constexpr KeyName kKeys[] = {
    {"SourceID", Key::SourceID},
    {"RetryRequestID", Key::RetryRequestID},
    {"RemoteEnded", Key::RemoteEnded},
    {"InvalidPhoto", Key::InvalidPhoto},
    {"ReceiptPending", Key::ReceiptPending},
    {"ID", Key::ID},
    {"Account", Key::Account},
    {"Origin", Key::Origin},
    {"Path", Key::Path},
    {"Filename", Key::Filename},
    {"Bytes", Key::Bytes},
    {"ModTime", Key::ModTime},
    {"File", Key::File},
    {"GalleryID", Key::GalleryID},
    {"SceneID", Key::SceneID},
    {"Name", Key::Name},
    {"SHA256", Key::SHA256},
    {"RangeHashes", Key::RangeHashes},
    {"UploadID", Key::UploadID},
    {"PhotoID", Key::PhotoID},
    {"State", Key::State},
    {"Control", Key::Control},
    {"Message", Key::Message},
    {"Parts", Key::Parts},
    {"Device", Key::Device},
    {"Inode", Key::Inode},
    {"partNumber", Key::PartNumber},
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr for an unknown
// name.
const Key* findKey(std::string_view name) {
  for (const KeyName& k : kKeys) {
    if (base::EqualFold(name, k.name)) return &k.key;
  }
  return nullptr;
}

// Calls fn(key, value) for each known key of obj in document order; null values are
// skipped like absent ones.
template <typename Fn>
base::Error eachKey(const ordered_json& obj, Fn&& fn) {
  // Applies to nested values too: a File or a part that is a number or a list makes the whole
  // record invalid.
  if (!obj.is_object()) return base::Errorf("{}: not an object", ErrInvalidJob);
  for (const auto& [name, value] : obj.items()) {
    if (value.is_null()) continue;
    const Key* key = findKey(name);
    // Unknown keys are passed over, so a record with additional fields still loads.
    if (key == nullptr) continue;
    // Keys that differ only in case are separate entries here, so with both "ID" and "id" the
    // later one overwrites the earlier.
    if (base::Error err = fn(*key, name, value)) return err;
  }
  return {};
}

// Other known keys are ignored at this level. A missing Inode stays 0, which FileID::Known reports
// as no identity.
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
      // get_ref throws on a value of another type, so the string test above has to stay in front
      // of it.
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
      // Starts afresh in case the list appears under two spellings, such as "RangeHashes" and
      // "rangehashes"; otherwise the entries of both would be joined.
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

// An empty answer from the fast reader is no verdict on the record; the general reader alone
// decides whether it is an error and which.
base::Result<Job> DecodeJob(std::string_view payload) {
  if (std::optional<Job> job = DecodeJobFast(payload)) return std::move(*job);
  return DecodeJobGeneral(payload);
}

// Looks at no other field, so a record that fails to decode because, say, Bytes is a string still
// yields its upload ID. Malformed JSON, a non-object or a missing ID gives an empty string.
std::string UploadIDOfDamaged(std::string_view payload) {
  ordered_json doc = ordered_json::parse(payload, nullptr, false);
  if (!doc.is_object()) return "";
  for (const auto& [name, value] : doc.items()) {
    if (base::EqualFold(name, "UploadID") && value.is_string()) return value.get<std::string>();
  }
  return "";
}

base::Result<Job> DecodeJobGeneral(std::string_view payload) {
  // The last argument turns parse exceptions off; malformed text gives a discarded value instead,
  // which must be tested before the walk to get its own message.
  ordered_json doc = ordered_json::parse(payload, nullptr, false);
  if (doc.is_discarded()) return base::Errorf("{}: malformed JSON", ErrInvalidJob);
  // Keys that are absent or null leave these defaults in place, so an empty object decodes to a
  // default Job.
  Job job;
  base::Error err = eachKey(doc, [&](Key key, const std::string& name, const ordered_json& v) {
    return readField(job, key, name, v);
  });
  // A job filled up to the bad value is dropped, never returned in part.
  if (err) return err;
  return job;
}

}  // namespace brenvale::journal
