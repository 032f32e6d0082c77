#include "journal/job_json_fast.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brenvale::journal {

namespace {

// Top-level fields in the order EncodeJob writes them, so that the next key is
// usually found at the first try.
enum TopLevelField : int {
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
  // Sizes kFieldNames and bounds the lookups in decode, so new fields go above it. decode marks
  // fields in a 32-bit mask, which has room for at most 32 of them.
  kFieldCount,
};

// Indexed by TopLevelField, so the two lists must change together and keep the same order;
// otherwise a key's value would be read into another field.
constexpr std::string_view kFieldNames[kFieldCount] = {
    "SourceID", "RetryRequestID", "RemoteEnded", "InvalidPhoto", "ReceiptPending", "ID",
    "Account",  "Origin",         "Path",        "Filename",     "Bytes",          "ModTime",
    "File",     "GalleryID",      "SceneID",     "Name",         "SHA256",         "RangeHashes",
    "UploadID", "PhotoID",        "State",       "Control",      "Message",        "Parts",
};

// A key as written, quotes and all, as two words with the masks of its bytes, so that a
// key in its expected place is recognised by two compares. Up to 14 letters: a longer
// name does not compile.
struct QuotedKey {
  std::string_view name;
  uint64_t word[2] = {0, 0};
  uint64_t mask[2] = {0, 0};
  size_t size = 0;  // with the quotes

  constexpr QuotedKey() = default;
  constexpr explicit QuotedKey(std::string_view n) : name(n), size(n.size() + 2) {
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = i == 0 || i == size - 1 ? '"' : name[i - 1];
      const int shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
      word[i / 8] |= static_cast<uint64_t>(c) << shift;
      mask[i / 8] |= static_cast<uint64_t>(0xFF) << shift;
    }
  }
};

template <size_t N>
constexpr std::array<QuotedKey, N> quotedKeys(const std::string_view (&names)[N]) {
  std::array<QuotedKey, N> keys{};
  for (size_t i = 0; i < N; ++i) keys[i] = QuotedKey(names[i]);
  return keys;
}

constexpr auto kTopLevelKeys = quotedKeys(kFieldNames);
constexpr std::string_view kFileIDNames[] = {"Device", "Inode"};
constexpr auto kFileIDKeys = quotedKeys(kFileIDNames);
constexpr std::string_view kPartNames[] = {"partNumber", "bytes"};
constexpr auto kPartKeys = quotedKeys(kPartNames);

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 if none.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  // Checks that byte i exists and lies in the range. The calls are chained with &&, so a sequence
  // cut short by the end of the text stops at its first absent byte and yields 0.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  unsigned char c = p[0];
  // Leads 0xC0 and 0xC1 could only begin overlong forms and fall through to 0. The narrowed second
  // bytes below shut out the rest: overlong forms after 0xE0 and 0xF0, surrogates after 0xED (ED
  // A0 80 would be U+D800), and values beyond U+10FFFF after 0xF4.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  // Written payloads hold no white space: one compare, as a rule.
  void space() {
    while (p_ < end_ && *p_ <= ' ' && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }
  bool atEnd() {
    space();
    return p_ == end_;
  }
  bool take(char c) {
    if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) {
      space();
      if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) return false;
    }
    ++p_;
    return true;
  }
  bool word(std::string_view w) {
    space();
    if (static_cast<size_t>(end_ - p_) < w.size() || *p_ != static_cast<unsigned char>(w[0]) ||
        std::memcmp(p_, w.data(), w.size()) != 0) {
      return false;
    }
    p_ += w.size();
    return true;
  }
  // A key: plain printable ASCII only.
  bool key(std::string_view& out) { return plainString(out) && take(':'); }
  // The key `name` exactly as written, with the reader past its colon; the reader stays
  // where it was otherwise.
  bool exactKey(const QuotedKey& key) {
    space();
    const size_t left = static_cast<size_t>(end_ - p_);
    if (left >= 16) {
      uint64_t v[2];
      std::memcpy(v, p_, 16);
      if (((v[0] ^ key.word[0]) & key.mask[0]) | ((v[1] ^ key.word[1]) & key.mask[1])) {
        return false;
      }
    } else if (left < key.size || p_[0] != '"' || p_[key.size - 1] != '"' ||
               std::memcmp(p_ + 1, key.name.data(), key.name.size()) != 0) {
      return false;
    }
    const unsigned char* const at = p_;
    p_ += key.size;
    if (take(':')) return true;
    p_ = at;
    return false;
  }
  // A string into out, or only checked when out is null.
  bool string(std::string* out) {
    if (!take('"')) return false;
    if (out) out->clear();
    const unsigned char* run = p_;
    auto flush = [&] {
      if (out) out->append(reinterpret_cast<const char*>(run), p_ - run);
    };
    while (p_ < end_) {
      plainRun();
      if (p_ == end_) break;
      unsigned char c = *p_;
      if (c == '"') {
        flush();
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8Length(p_, end_);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      // A backslash.
      flush();
      if (++p_ == end_) return false;
      char unescaped;
      switch (*p_) {
        case '"':
        case '\\':
        case '/':
          unescaped = static_cast<char>(*p_);
          break;
        case 'b':
          unescaped = '\b';
          break;
        case 'f':
          unescaped = '\f';
          break;
        case 'n':
          unescaped = '\n';
          break;
        case 'r':
          unescaped = '\r';
          break;
        case 't':
          unescaped = '\t';
          break;
        default:
          return false;  // \u and anything invalid
      }
      if (out) *out += unescaped;
      run = ++p_;
    }
    return false;
  }
  bool string(std::string& out) { return string(&out); }
  // A string without escapes, as a view into the payload; false for any other value.
  bool plainString(std::string_view& out) {
    if (!take('"')) return false;
    const unsigned char* start = p_;
    plainRun();
    if (p_ == end_ || *p_ != '"') return false;
    out = std::string_view(reinterpret_cast<const char*>(start), p_ - start);
    ++p_;
    return true;
  }
  // An integer literal in [-2^63, 2^64); fractions and exponents give up.
  bool number(bool& negative, uint64_t& magnitude) {
    space();
    negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      magnitude = 0;
    } else {
      magnitude = 0;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        uint64_t digit = *p_ - '0';
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
        ++p_;
      }
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'))) {
      return false;
    }
    return !negative || magnitude <= static_cast<uint64_t>(INT64_MAX) + 1;
  }
  bool signedInt(int64_t& out) {
    bool negative;
    uint64_t magnitude;
    if (!number(negative, magnitude)) return false;
    if (negative) {
      out = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                              : -static_cast<int64_t>(magnitude);
      return true;
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(magnitude);
    return true;
  }
  bool unsignedInt(uint64_t& out) {
    bool negative;
    if (!number(negative, out)) return false;
    return !negative;
  }
  bool boolean(bool& out) {
    if (word("true")) {
      out = true;
      return true;
    }
    if (word("false")) {
      out = false;
      return true;
    }
    return false;
  }

 private:
  // Skips printable ASCII other than '"' and '\\', many bytes at a time where it can: the
  // text of a record is nearly all of that.
  void plainRun() {
#if defined(__SSE2__)
    // Sixteen at a time: a signed compare below 0x20 also catches every byte >= 0x80.
    const __m128i below = _mm_set1_epi8(0x20), quotes = _mm_set1_epi8('"'),
                  backslashes = _mm_set1_epi8('\\');
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i special =
          _mm_or_si128(_mm_cmplt_epi8(v, below),
                       _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes)));
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special))) {
        p_ += std::countr_zero(mask);
        return;
      }
      p_ += 16;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end_ - p_ >= 8) {
      uint64_t v;
      std::memcpy(&v, p_, 8);
      const uint64_t control = (v - ones * 0x20) & ~v;  // a byte below 0x20
      const uint64_t quote = v ^ (ones * '"');
      const uint64_t backslash = v ^ (ones * '\\');
      const uint64_t special =
          (control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | v) & highs;
      if (special) {
        // The lowest flagged byte is exact: a borrow only flags bytes above a real one.
        p_ += lowestByte(special);
        return;
      }
      p_ += 8;
    }
    while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
  }
  // Index in memory order of the lowest-addressed byte whose high bit is set in mask.
  static size_t lowestByte(uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<size_t>(std::countr_zero(mask)) / 8;
    } else {
      return static_cast<size_t>(std::countl_zero(mask)) / 8;
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

// Reads `{ "<key>": value, ... }` whose keys are among keys, in any letter case and each
// at most once, calling field(i) with the reader at the value of keys[i]. A repeated key
// gives up, since the general decoder's answer then depends on which copy wins. Keys in
// the order of keys are found by one comparison each.
template <size_t N, typename Fn>
bool knownFields(Reader& r, const std::array<QuotedKey, N>& keys, Fn&& field) {
  static_assert(N <= 32, "the seen keys are one bit each");
  if (!r.take('{')) return false;
  if (r.take('}')) return true;
  uint32_t seen = 0;
  size_t next = 0;
  do {
    size_t found = N;
    std::string_view name;
    if (next < N && r.exactKey(keys[next])) {
      found = next;
    } else if (r.key(name)) {
      for (size_t i = 0; i < N && found == N; ++i) {
        if (sameKey(name, keys[i].name)) found = i;
      }
    }
    if (found == N || (seen & (1u << found))) return false;
    seen |= 1u << found;
    next = found + 1;
    if (!field(found)) return false;
  } while (r.take(','));
  return r.take('}');
}

bool fileID(Reader& r, FileID& file) {
  return knownFields(r, kFileIDKeys, [&](size_t i) {
    return r.word("null") || r.unsignedInt(i == 0 ? file.Device : file.Inode);
  });
}

bool part(Reader& r, Part& out) {
  return knownFields(r, kPartKeys, [&](size_t i) {
    return r.word("null") || r.signedInt(i == 0 ? out.PartNumber : out.Bytes);
  });
}

// `[ item, ... ]` with each item read by item().
template <typename Fn>
bool array(Reader& r, Fn&& item) {
  if (!r.take('[')) return false;
  if (r.take(']')) return true;
  do {
    if (!item()) return false;
  } while (r.take(','));
  return r.take(']');
}

// Where decoded values go: JobTarget keeps every field of a Job; ListedTarget keeps what a
// list row shows and reads the rest into scratch space, checking it just the same, so a
// payload gives a row exactly when it gives a job.
struct JobTarget {
  Job& job;

  std::string& text(int field) {
    Candidate& c = job.Candidate;
    Destination& d = job.Destination;
    switch (field) {
      case kSourceID:
        return job.SourceID;
      case kRetryRequestID:
        return job.RetryRequestID;
      case kID:
        return job.ID;
      case kAccount:
        return job.Account;
      case kOrigin:
        return job.Origin;
      case kPath:
        return c.Path;
      case kFilename:
        return c.Filename;
      case kGalleryID:
        return d.GalleryID;
      case kSceneID:
        return d.SceneID;
      case kName:
        return d.Name;
      case kSHA256:
        return job.SHA256;
      case kUploadID:
        return job.UploadID;
      case kPhotoID:
        return job.PhotoID;
      case kState:
        return job.State;
      case kControl:
        return job.Control;
      default:
        // Also catches any field without a case, so a new text field needs its own or it would
        // overwrite Message.
        return job.Message;
    }
  }
  bool& flag(int field) {
    if (field == kRemoteEnded) return job.RemoteEnded;
    if (field == kInvalidPhoto) return job.InvalidPhoto;
    return job.ReceiptPending;
  }
  int64_t& bytes() { return job.Candidate.Bytes; }
  void modTime(base::Time t) { job.Candidate.ModTime = t; }
  FileID& file() { return job.Candidate.File; }
  void clearRangeHashes() { job.RangeHashes.clear(); }
  std::string& nextRangeHash() { return job.RangeHashes.emplace_back(); }
  void clearParts() { job.Parts.clear(); }
  // The reference holds only until the next emplace_back; value finishes one part before asking
  // for another.
  Part& nextPart() { return job.Parts.emplace_back(); }
  void partDone() {}
};

struct ListedTarget {
  explicit ListedTarget(ListedJob& into) : row(into) {}

  ListedJob& row;
  std::string photoID, retryRequestID;  // for Terminal
  // Takes the flags a row does not show, which must still be valid booleans.
  bool spareFlag = false;
  FileID spareFile;
  Part part;
  int64_t partBytes = 0;

  // Where a text goes; null for the texts a row does not show, which are only checked.
  std::string* text(int field) {
    switch (field) {
      case kRetryRequestID:
        return &retryRequestID;
      case kPhotoID:
        return &photoID;
      case kID:
        return &row.ID;
      case kFilename:
        return &row.Filename;
      case kGalleryID:
        return &row.GalleryID;
      case kName:
        return &row.DestinationName;
      case kState:
        return &row.State;
      case kControl:
        return &row.Control;
      case kMessage:
        return &row.Message;
      default:
        return nullptr;
    }
  }
  bool& flag(int field) { return field == kInvalidPhoto ? row.InvalidPhoto : spareFlag; }
  int64_t& bytes() { return row.Bytes; }
  void modTime(base::Time) {}
  FileID& file() { return spareFile; }
  void clearRangeHashes() {}
  std::string* nextRangeHash() { return nullptr; }
  void clearParts() { partBytes = 0; }
  Part& nextPart() {
    // Starts afresh, so a part without "bytes" does not count the previous part's size again.
    part = Part();
    return part;
  }
  void partDone() { partBytes += part.Bytes; }
};

template <typename Target>
bool value(Reader& r, Target& to, int field) {
  switch (field) {
    case kRemoteEnded:
    case kInvalidPhoto:
    case kReceiptPending:
      return r.boolean(to.flag(field));
    case kBytes:
      return r.signedInt(to.bytes());
    case kModTime: {
      std::string_view plain;
      std::string unescaped;
      // Tries the copy-free read on a copy, leaving r at the opening quote for string() if the
      // text holds an escape or a non-ASCII byte.
      Reader ahead = r;
      if (ahead.plainString(plain)) {
        r = ahead;
      } else if (r.string(unescaped)) {
        // plain now points into unescaped, which is declared outside this branch so that it lives
        // until the time is parsed.
        plain = unescaped;
      } else {
        return false;
      }
      auto t = base::Time::ParseRFC3339(plain);
      if (!t.ok()) return false;
      to.modTime(*t);
      return true;
    }
    case kFile:
      return fileID(r, to.file());
    case kRangeHashes:
      to.clearRangeHashes();
      return array(r, [&] { return r.string(to.nextRangeHash()); });
    case kParts:
      to.clearParts();
      return array(r, [&] {
        if (!part(r, to.nextPart())) return false;
        to.partDone();
        return true;
      });
    default:
      if (field < 0 || field >= kFieldCount) return false;
      // text() gives a reference for a job and a possibly null pointer for a row; Reader::string
      // has an overload for each.
      return r.string(to.text(field));
  }
}

// Reads the payload's top-level object into to; false when the general decoder must
// decide.
template <typename Target>
bool decode(std::string_view payload, Target& to) {
  Reader r(payload);
  return knownFields(r, kTopLevelKeys,
                     [&](size_t field) {
                       return r.word("null") || value(r, to, static_cast<int>(field));
                     }) &&
         r.atEnd();
}

}  // namespace

std::optional<Job> DecodeJobFast(std::string_view payload) {
  Job job;
  JobTarget to{job};
  if (!decode(payload, to)) return std::nullopt;
  return job;
}

std::optional<ListedJob> DecodeListedJobFast(std::string_view payload) {
  ListedJob row;
  ListedTarget to(row);
  if (!decode(payload, to)) return std::nullopt;
  // The sum over the listed parts: two parts of 5 and 3 bytes give 8, and a null or absent list
  // gives 0.
  row.UploadedBytes = to.partBytes;
  // A complete job without a photo ID is not terminal, and a pending RetryRequestID keeps even a
  // cancelled one from being so. This runs after decode because the keys may come in any order.
  row.Terminal =
      (row.State == StateCancelled || (row.State == StateComplete && !to.photoID.empty())) &&
      to.retryRequestID.empty();
  return row;
}

}  // namespace brenvale::journal
