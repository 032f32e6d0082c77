// Job records are read with simdjson's On-Demand parser, which checks the JSON as it
// goes and builds no document: a listing of many records is then mostly SQLite's
// reading. What a record must be is what JSON allows (a byte order mark in front
// included), and its members count as a JSON object holds them: one value per name,
// the last one given, in the place of the first; a null counts as absent.
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "journal/errors.h"
#include "journal/job_json.h"

namespace brenvale::journal {

namespace {

namespace od = simdjson::ondemand;

base::Error notAnObject() { return base::Errorf("{}: not an object", ErrInvalidJob); }

// Why a value is of the wrong kind: the member's name and what it should be. Kept as
// plain data while reading, since most members are absent or right.
struct Fault {
  std::string_view name;
  const char* want = nullptr;  // null: no fault; kObject: "not an object"

  static constexpr const char* kObject = "an object";

  explicit operator bool() const { return want != nullptr; }
  base::Error Error() const {
    if (want == kObject) return notAnObject();
    return base::Errorf("{}: {} is not {}", ErrInvalidJob, name, want);
  }
};

// The members of one object that name one field, in the order their names first
// appear: a member repeating a name exactly replaces the value in the earlier one's
// place, and the field takes the last value held.
template <typename T>
class Members {
 public:
  enum class State : uint8_t { absent, held, wrong };
  struct Member {
    Member() = default;
    Member(std::string_view n, uint32_t o) : name(n), order(o) {}

    std::string_view name;
    uint32_t order = 0;  // of its name among the object's members
    State state = State::absent;
    T value{};
    Fault fault;  // why the value is of the wrong kind

    void Hold(T v) {
      value = std::move(v);
      state = State::held;
    }
    void Wrong(Fault why) {
      fault = why;
      state = State::wrong;
    }
    void Wrong(const char* want) { Wrong(Fault{name, want}); }
    void Held() { state = State::held; }  // a value filled in place
    bool IsWrong() const { return state == State::wrong; }
  };

  // The member the value under name goes into, emptied.
  Member& Add(std::string_view name, uint32_t order) {
    if (!used_) {  // as a rule: first_ is as built
      used_ = true;
      first_.name = name;
      first_.order = order;
      return first_;
    }
    if (first_.name == name) return first_ = Member(name, first_.order);
    if (!more_) more_ = std::make_unique<std::vector<Member>>();
    for (Member& m : *more_) {
      if (m.name == name) return m = Member(name, m.order);
    }
    return more_->emplace_back(name, order);
  }

  const T* Last() const {
    if (!more_) return first_.state == State::held ? &first_.value : nullptr;
    const T* last = nullptr;
    Each([&](const Member& m) {
      if (m.state == State::held) last = &m.value;
    });
    return last;
  }
  const T* First() const {
    const T* first = nullptr;
    Each([&](const Member& m) {
      if (m.state == State::held && first == nullptr) first = &m.value;
    });
    return first;
  }
  // Folds the earliest member of the wrong kind into earliest.
  void EarliestWrong(Fault& earliest, uint32_t& order) const {
    Each([&](const Member& m) {
      if (m.state == State::wrong && (!earliest || m.order < order)) {
        earliest = m.fault;
        order = m.order;
      }
    });
  }
  template <typename Fn>
  void Each(Fn&& fn) const {
    if (!used_) return;
    fn(first_);
    if (more_) {
      for (const Member& m : *more_) fn(m);
    }
  }

 private:
  bool used_ = false;
  Member first_;
  std::unique_ptr<std::vector<Member>> more_;  // other names; hardly ever any
};

template <typename T>
using Member = typename Members<T>::Member;

template <typename... M>
Fault earliestWrong(const M&... members) {
  Fault earliest;
  uint32_t order = 0;
  (members.EarliestWrong(earliest, order), ...);
  return earliest;
}

// Whether v, a value the decoder skips, is JSON. Judged by the JSON library the records
// are written with and were always read with: simdjson's own number reader refuses
// exponents of more than 18 digits, which JSON allows. Arrays and objects are taken
// whole: simdjson only counts their brackets.
bool wellFormed(od::value& v) {
  od::json_type type;
  if (v.type().get(type)) return false;
  std::string_view text;
  if (type == od::json_type::array) {
    od::array items;
    if (v.get_array().get(items) || items.raw_json().get(text)) return false;
  } else if (type == od::json_type::object) {
    od::object members;
    if (v.get_object().get(members) || members.raw_json().get(text)) return false;
  } else {
    text = v.raw_json_token();
    // A string left behind would be skipped as a key if a colon follows it.
    od::raw_json_string string;
    if (type == od::json_type::string && v.get_raw_json_string().get(string)) return false;
  }
  return nlohmann::json::accept(text);
}

// Calls read(i, name, order, value) for each member of obj whose key is names[i] in any
// letter case; checks the others' values and skips them. Keys in the order of names are
// recognised by one compare each. False when obj or a value is not JSON.
template <typename Read>
bool eachMember(od::object& obj, std::span<const std::string_view> names, Read&& read) {
  size_t expected = 0;
  uint32_t order = 0;
  for (auto result : obj) {
    if (result.error()) return false;
    od::field& f = result.value_unsafe();  // not copied: that costs as much as the rest
    size_t index = names.size();
    std::string_view name;
    if (expected < names.size() && f.key().unsafe_is_equal(names[expected])) {
      index = expected;
      name = names[expected];
    } else {
      if (f.unescaped_key().get(name)) return false;
      for (size_t i = 0; i < names.size() && index == names.size(); ++i) {
        // ASCII's letter case, whatever the locale.
        if (base::EqualFold(name, names[i])) index = i;
      }
    }
    const uint32_t at = order++;
    od::value& v = f.value();
    if (index == names.size()) {
      if (!wellFormed(v)) return false;
      continue;
    }
    expected = index + 1;
    if (!read(index, name, at, v)) return false;
  }
  return true;
}

// Each read below tries the kind of value its field holds first; a value of another
// kind is null (absent), or of the wrong kind but still JSON, or not JSON (false).
template <typename M>
bool nullOrWrong(od::value& v, M& m, const char* want) {
  bool null = false;
  if (v.is_null().get(null) == simdjson::SUCCESS && null) return true;
  if (!wellFormed(v)) return false;
  m.Wrong(want);
  return true;
}

// A string as it stands in the payload when it has no escapes, else unescaped into the
// parser's buffer: INCORRECT_TYPE for a value that is no string. escapes: whether the
// payload has a backslash at all; as a rule it has none.
simdjson::error_code getText(od::value& v, bool escapes, std::string_view& out) {
  std::string_view token = v.raw_json_token();
  if (token.empty() || token.front() != '"') return simdjson::INCORRECT_TYPE;
  if (token.size() < 2) return simdjson::STRING_ERROR;
  // The token runs on to the next one; the parser checked the string's bytes already.
  while (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
         token.back() == '\r') {
    token.remove_suffix(1);
  }
  const std::string_view inside = token.substr(1, token.size() - 2);
  if (!escapes || inside.find('\\') == std::string_view::npos) {
    od::raw_json_string string;  // consumed: see wellFormed
    if (auto err = v.get_raw_json_string().get(string)) return err;
    out = inside;
    return simdjson::SUCCESS;
  }
  return v.get_string().get(out);
}

bool readText(od::value& v, bool escapes, Member<std::string_view>& m) {
  std::string_view text;
  switch (getText(v, escapes, text)) {
    case simdjson::SUCCESS:
      m.Hold(text);
      return true;
    case simdjson::INCORRECT_TYPE:
      return nullOrWrong(v, m, "a string");
    default:
      return false;
  }
}

bool readFlag(od::value& v, Member<bool>& m) {
  bool flag;
  if (v.get_bool().get(flag) == simdjson::SUCCESS) {
    m.Hold(flag);
    return true;
  }
  return nullOrWrong(v, m, "true or false");
}

// A JSON number as JSON readers commonly hold it: an integer when written without a
// fraction or exponent and within [-2^63, 2^64), else a floating point number.
struct Number {
  enum { signedInt, unsignedInt, floating } kind;
  int64_t i = 0;
  uint64_t u = 0;
};

// False when v is no number, or not one JSON allows.
bool readNumber(od::value& v, Number& n) {
  if (v.get_int64().get(n.i) == simdjson::SUCCESS) {
    n.kind = Number::signedInt;
  } else if (v.get_uint64().get(n.u) == simdjson::SUCCESS) {
    n.kind = Number::unsignedInt;
  } else {
    double d;
    od::json_type type;
    // A number simdjson's reader refuses may still be JSON (see wellFormed).
    if (v.get_double().get(d) != simdjson::SUCCESS &&
        (v.type().get(type) || type != od::json_type::number ||
         !nlohmann::json::accept(v.raw_json_token()))) {
      return false;
    }
    n.kind = Number::floating;
  }
  return true;
}

bool readSigned(od::value& v, Member<int64_t>& m) {
  Number n;
  if (!readNumber(v, n)) return nullOrWrong(v, m, "an integer");
  if (n.kind == Number::signedInt) {
    m.Hold(n.i);
  } else {
    m.Wrong(n.kind == Number::unsignedInt ? "in range" : "an integer");
  }
  return true;
}

bool readUnsigned(od::value& v, Member<uint64_t>& m) {
  Number n;
  if (!readNumber(v, n)) return nullOrWrong(v, m, "an unsigned integer");
  if (n.kind == Number::unsignedInt) {
    m.Hold(n.u);
  } else if (n.kind == Number::signedInt && n.i >= 0) {
    m.Hold(static_cast<uint64_t>(n.i));
  } else {
    m.Wrong("an unsigned integer");
  }
  return true;
}

bool readTime(od::value& v, bool escapes, Member<base::Time>& m) {
  std::string_view text;
  switch (getText(v, escapes, text)) {
    case simdjson::SUCCESS:
      break;
    case simdjson::INCORRECT_TYPE:
      return nullOrWrong(v, m, "a time");
    default:
      return false;
  }
  auto t = base::Time::ParseRFC3339(text);
  if (t.ok()) {
    m.Hold(*t);
  } else {
    m.Wrong("an RFC 3339 time");
  }
  return true;
}

// What one "File" object sets; several may each set a part.
struct FileSet {
  std::optional<uint64_t> device, inode;
};

constexpr std::string_view kFileNames[] = {"Device", "Inode"};

bool readFile(od::value& v, Member<FileSet>& m) {
  od::object obj;
  switch (v.get_object().get(obj)) {
    case simdjson::SUCCESS:
      break;
    case simdjson::INCORRECT_TYPE:
      return nullOrWrong(v, m, Fault::kObject);
    default:
      return false;
  }
  Members<uint64_t> device, inode;
  if (!eachMember(obj, kFileNames,
                  [&](size_t i, std::string_view name, uint32_t order, od::value& value) {
                    return readUnsigned(value, (i == 0 ? device : inode).Add(name, order));
                  })) {
    return false;
  }
  if (Fault wrong = earliestWrong(device, inode)) {
    m.Wrong(wrong);
    return true;
  }
  FileSet set;
  if (const uint64_t* d = device.Last()) set.device = *d;
  if (const uint64_t* i = inode.Last()) set.inode = *i;
  m.Hold(set);
  return true;
}

constexpr std::string_view kPartNames[] = {"partNumber", "bytes"};

// One item of "Parts"; false when it is not JSON. A part of the wrong shape sets why.
bool readPart(od::value& v, Part& part, Fault& why) {
  od::object obj;
  switch (v.get_object().get(obj)) {
    case simdjson::SUCCESS:
      break;
    case simdjson::INCORRECT_TYPE:
      if (!wellFormed(v)) return false;
      why = Fault{{}, Fault::kObject};
      return true;
    default:
      return false;
  }
  Members<int64_t> number, bytes;
  if (!eachMember(obj, kPartNames,
                  [&](size_t i, std::string_view name, uint32_t order, od::value& value) {
                    return readSigned(value, (i == 0 ? number : bytes).Add(name, order));
                  })) {
    return false;
  }
  why = earliestWrong(number, bytes);
  if (const int64_t* n = number.Last()) part.PartNumber = *n;
  if (const int64_t* b = bytes.Last()) part.Bytes = *b;
  return true;
}

// A list whose items read(item, why) takes; the list is wrong with its first wrong item,
// and every item must be JSON all the same.
template <typename M, typename ReadItem>
bool readList(od::value& v, M& m, ReadItem&& read) {
  od::array items;
  switch (v.get_array().get(items)) {
    case simdjson::SUCCESS:
      break;
    case simdjson::INCORRECT_TYPE:
      return nullOrWrong(v, m, "a list");
    default:
      return false;
  }
  Fault wrong;
  for (auto result : items) {
    od::value item;
    if (std::move(result).get(item)) return false;
    Fault why;
    if (!read(item, why)) return false;
    if (why && !wrong) wrong = why;
  }
  if (wrong) {
    m.Wrong(wrong);
  } else {
    m.Held();
  }
  return true;
}

bool readRangeHashes(od::value& v, bool escapes, Member<std::vector<std::string_view>>& m) {
  return readList(v, m, [&](od::value& item, Fault& why) {
    std::string_view hash;
    switch (getText(item, escapes, hash)) {
      case simdjson::SUCCESS:
        m.value.push_back(hash);
        return true;
      case simdjson::INCORRECT_TYPE:
        if (!wellFormed(item)) return false;
        why = Fault{m.name, "a string"};
        return true;
      default:
        return false;
    }
  });
}

bool readParts(od::value& v, Member<std::vector<Part>>& m) {
  return readList(v, m, [&](od::value& item, Fault& why) {
    Part part;
    if (!readPart(item, part, why)) return false;
    m.value.push_back(part);
    return true;
  });
}

// The top-level keys in the order EncodeJob writes them.
enum Top : uint8_t {
  kSourceID,
  kRetryRequestID,
  kRemoteEnded,
  kInvalidPhoto,
  kReceiptPending,
  kID,
  kAccount,
  kOrigin,
  kPath,
  kFilename,
  kBytes,
  kModTime,
  kFile,
  kGalleryID,
  kSceneID,
  kName,
  kSHA256,
  kRangeHashes,
  kUploadID,
  kPhotoID,
  kState,
  kControl,
  kMessage,
  kParts,
  kTopCount,
};

constexpr std::string_view kTopNames[kTopCount] = {
    "SourceID", "RetryRequestID", "RemoteEnded", "InvalidPhoto", "ReceiptPending", "ID",
    "Account",  "Origin",         "Path",        "Filename",     "Bytes",          "ModTime",
    "File",     "GalleryID",      "SceneID",     "Name",         "SHA256",         "RangeHashes",
    "UploadID", "PhotoID",        "State",       "Control",      "Message",        "Parts",
};

// A record's top-level members, the texts as views into the parser's input or buffer.
struct Record {
  Members<std::string_view> texts[kTopCount];  // at the text keys' places
  Members<bool> remoteEnded, invalidPhoto, receiptPending;
  Members<int64_t> bytes;
  Members<base::Time> modTime;
  Members<FileSet> file;
  Members<std::vector<std::string_view>> rangeHashes;
  Members<std::vector<Part>> parts;
  bool faulty = false;  // some member was of the wrong kind when read
  bool escapes = true;  // the payload has a backslash: some text may need unescaping

  std::string_view Text(Top key) const {
    const std::string_view* text = texts[key].Last();
    return text ? *text : std::string_view();
  }
  Fault Wrong() const {
    Fault earliest;
    if (!faulty) return earliest;
    uint32_t order = 0;
    for (const auto& text : texts) text.EarliestWrong(earliest, order);
    for (const auto* flag : {&remoteEnded, &invalidPhoto, &receiptPending}) {
      flag->EarliestWrong(earliest, order);
    }
    bytes.EarliestWrong(earliest, order);
    modTime.EarliestWrong(earliest, order);
    file.EarliestWrong(earliest, order);
    rangeHashes.EarliestWrong(earliest, order);
    parts.EarliestWrong(earliest, order);
    return earliest;
  }
  FileID File() const {
    FileID id;
    file.Each([&](const Member<FileSet>& m) {
      if (m.state != Members<FileSet>::State::held) return;
      if (m.value.device) id.Device = *m.value.device;
      if (m.value.inode) id.Inode = *m.value.inode;
    });
    return id;
  }
};

bool readTop(Record& r, size_t key, std::string_view name, uint32_t order, od::value& v) {
  auto into = [&](auto& members, auto read) {
    auto& m = members.Add(name, order);
    if (!read(v, m)) return false;
    r.faulty = r.faulty || m.IsWrong();
    return true;
  };
  switch (key) {
    case kRemoteEnded:
      return into(r.remoteEnded, readFlag);
    case kInvalidPhoto:
      return into(r.invalidPhoto, readFlag);
    case kReceiptPending:
      return into(r.receiptPending, readFlag);
    case kBytes:
      return into(r.bytes, readSigned);
    case kModTime:
      return into(r.modTime,
                  [&](od::value& value, auto& m) { return readTime(value, r.escapes, m); });
    case kFile:
      return into(r.file, readFile);
    case kRangeHashes:
      return into(r.rangeHashes,
                  [&](od::value& value, auto& m) { return readRangeHashes(value, r.escapes, m); });
    case kParts:
      return into(r.parts, readParts);
    default:
      return into(r.texts[key],
                  [&](od::value& value, auto& m) { return readText(value, r.escapes, m); });
  }
}

enum class Parsed { record, notAnObject, malformed };

// Reads payloads on this thread into Records, whose texts stay valid while it lives. Each
// thread keeps a parser and the padded copy of the payload it reads (On-Demand reads a
// little past a document's end); one at a time.
class RecordReader {
 public:
  RecordReader() : kept_(kept()) {}
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  // A rare large record does not keep its buffers for the life of the thread.
  ~RecordReader() {
    if (kept_.input.capacity() > kKeptCapacity) kept_ = Kept();
  }

  Parsed Read(std::string_view payload, Record& r) {
    // A byte order mark in front is allowed, and a NUL byte ends the text: so the JSON
    // library the records are written with reads them, and records were always read.
    if (payload.starts_with("\xEF\xBB\xBF")) payload.remove_prefix(3);
    payload = payload.substr(0, payload.find('\0'));
    r.escapes = payload.find('\\') != std::string_view::npos;
    kept_.input.assign(payload);
    kept_.input.append(simdjson::SIMDJSON_PADDING, '\0');
    od::document doc;
    if (kept_.parser
            .iterate(simdjson::padded_string_view(kept_.input.data(), payload.size(),
                                                  kept_.input.size()))
            .get(doc)) {
      return Parsed::malformed;
    }
    od::json_type type;
    if (doc.type().get(type)) return Parsed::malformed;
    if (type == od::json_type::object) {
      od::object obj;
      if (doc.get_object().get(obj) ||
          !eachMember(obj, kTopNames,
                      [&](size_t key, std::string_view name, uint32_t order, od::value& v) {
                        return readTop(r, key, name, order, v);
                      })) {
        return Parsed::malformed;
      }
      return atEnd(doc) ? Parsed::record : Parsed::malformed;
    }
    return nlohmann::json::accept(payload) ? Parsed::notAnObject : Parsed::malformed;
  }

  // The record's error, if it is no job.
  base::Error Decode(std::string_view payload, Record& r) {
    switch (Read(payload, r)) {
      case Parsed::malformed:
        return base::Errorf("{}: malformed JSON", ErrInvalidJob);
      case Parsed::notAnObject:
        return notAnObject();
      case Parsed::record:
        break;
    }
    const Fault wrong = r.Wrong();
    return wrong ? wrong.Error() : base::Error();
  }

 private:
  struct Kept {
    od::parser parser;
    std::string input;
  };
  static constexpr size_t kKeptCapacity = 1 << 20;

  static Kept& kept() {
    thread_local Kept k;
    return k;
  }
  static bool atEnd(od::document& doc) {
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

  Kept& kept_;
};

}  // namespace

base::Result<Job> DecodeJob(std::string_view payload) {
  RecordReader reader;
  Record r;
  if (base::Error err = reader.Decode(payload, r)) return err;
  Job job;
  job.SourceID = r.Text(kSourceID);
  job.RetryRequestID = r.Text(kRetryRequestID);
  if (const bool* b = r.remoteEnded.Last()) job.RemoteEnded = *b;
  if (const bool* b = r.invalidPhoto.Last()) job.InvalidPhoto = *b;
  if (const bool* b = r.receiptPending.Last()) job.ReceiptPending = *b;
  job.ID = r.Text(kID);
  job.Account = r.Text(kAccount);
  job.Origin = r.Text(kOrigin);
  Candidate& c = job.Candidate;
  c.Path = r.Text(kPath);
  c.Filename = r.Text(kFilename);
  if (const int64_t* b = r.bytes.Last()) c.Bytes = *b;
  if (const base::Time* t = r.modTime.Last()) c.ModTime = *t;
  c.File = r.File();
  Destination& d = job.Destination;
  d.GalleryID = r.Text(kGalleryID);
  d.SceneID = r.Text(kSceneID);
  d.Name = r.Text(kName);
  job.SHA256 = r.Text(kSHA256);
  if (const auto* hashes = r.rangeHashes.Last()) {
    job.RangeHashes.assign(hashes->begin(), hashes->end());
  }
  job.UploadID = r.Text(kUploadID);
  job.PhotoID = r.Text(kPhotoID);
  job.State = r.Text(kState);
  job.Control = r.Text(kControl);
  job.Message = r.Text(kMessage);
  if (const auto* parts = r.parts.Last()) job.Parts = *parts;
  return job;
}

std::optional<ListedJob> DecodeListedJob(std::string_view payload) {
  RecordReader reader;
  Record r;
  if (reader.Decode(payload, r)) return std::nullopt;
  ListedJob row;
  row.ID = r.Text(kID);
  row.Filename = r.Text(kFilename);
  row.GalleryID = r.Text(kGalleryID);
  row.DestinationName = r.Text(kName);
  row.State = r.Text(kState);
  row.Control = r.Text(kControl);
  row.Message = r.Text(kMessage);
  if (const int64_t* b = r.bytes.Last()) row.Bytes = *b;
  if (const auto* parts = r.parts.Last()) {
    for (const Part& part : *parts) row.UploadedBytes += part.Bytes;
  }
  if (const bool* b = r.invalidPhoto.Last()) row.InvalidPhoto = *b;
  row.Terminal =
      (row.State == StateCancelled || (row.State == StateComplete && !r.Text(kPhotoID).empty())) &&
      r.Text(kRetryRequestID).empty();
  return row;
}

std::string UploadIDOfDamaged(std::string_view payload) {
  RecordReader reader;
  Record r;
  if (reader.Read(payload, r) != Parsed::record) return "";
  const std::string_view* upload = r.texts[kUploadID].First();
  return upload ? std::string(*upload) : "";
}

}  // namespace brenvale::journal
