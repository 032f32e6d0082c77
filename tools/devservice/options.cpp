/*
 * Turns the command line into an Options value, or into an error that main prints above the usage
 * text. ParseOptions walks the arguments once, pairs each name with its value, and passes numbers,
 * rates, durations and addresses to small parsers that check the text and its range before a field
 * is set. Errors build on ErrUsage, so they share one opening. A field whose option is absent
 * keeps the default from the struct, and a repeated option replaces the earlier value.
 */
#include "devservice/options.h"

#include <cerrno>
#include <cstdlib>

namespace brenvale::devservice {

namespace {

const base::Error ErrUsage = base::Error::New("invalid command line");

// Accepts text only if strtoll consumes it to the end and the value lies in lo..hi, both ends
// included. On failure *out is left as it was, so a default survives.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so a stale value
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseRate(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Written as a negated range test so that "nan", which strtod accepts, is refused: each
  // comparison with NaN is false.
  if (*end != '\0' || !(v >= 0 && v <= 1)) return false;
  *out = v;
  return true;
}

}  // namespace

// The defaults quoted here are plain text; a change to an initializer in Options or FaultConfig
// has to be repeated by hand.
const char kUsage[] =
    "usage: brenvale-devservice [options]\n"
    "  --listen HOST:PORT      loopback address to serve on (default 127.0.0.1:0; port 0\n"
    "                          lets the system choose). The first line of standard output\n"
    "                          names the origin served.\n"
    "  --state FILE            keep state in FILE (and received bytes in FILE.blobs/)\n"
    "  --seed FILE             accounts and galleries as JSON (default: a built-in sample)\n"
    "  --page-size N           galleries per listing page (default 25)\n"
    "  --auto-approve          approve every pairing request at once\n"
    "  --session-ttl D         session lifetime (default 30d; D like 90s, 15m, 12h, 30d)\n"
    "  --pairing-ttl D         pairing request lifetime (default 10m)\n"
    "  --poll-interval N       seconds between pairing polls (default 2)\n"
    "  --part-url-ttl D        presigned part URL lifetime (default 15m)\n"
    "  --handoff-ttl D         upload link lifetime (default 24h)\n"
    "  --processing D          time a completed upload stays \"processing\" (default 0)\n"
    "fault injection (also POST /dev/faults):\n"
    "  --fault-path PREFIX     requests the faults apply to (default /api/)\n"
    "  --latency-ms N          delay every answer\n"
    "  --error-rate R          share of answers replaced by --error-status (default 503)\n"
    "  --error-status N\n"
    "  --unauthorized-rate R   share of answers replaced by 401\n"
    "  --drop-rate R           share of connections dropped mid-answer\n"
    "  --drop-when W           before (default), after or either: whether a dropped\n"
    "                          request was carried out first\n"
    "  --repeat-cursor         gallery listings hand out the same cursor again\n"
    "  --fault-seed N          seed for the fault rates\n";

// Picks a unit from the suffix, strips it, and parses the rest as a whole number. "15m" gives 15 *
// 60,000 = 900,000; "90" has no suffix and keeps the unit of seconds, giving 90,000. Fractions and
// negative values are refused.
base::Result<int64_t> ParseDuration(const std::string& text) {
  int64_t unit = 1000;
  std::string digits = text;
  // Tested before the one-letter units, because "250ms" also ends in "s" and would leave "250m" as
  // its digits. A bare "ms" is too short for this branch, falls to the next one and fails there on
  // the leftover "m".
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
    unit = 1;
    digits.resize(text.size() - 2);
  } else if (!text.empty() && std::string("smhd").find(text.back()) != std::string::npos) {
    const char u = text.back();
    unit = u == 's' ? 1000 : u == 'm' ? 60'000 : u == 'h' ? 3'600'000 : 86'400'000;
    digits.pop_back();
  }
  int64_t v = 0;
  // The limit is 100 years of 365 days expressed in the chosen unit, 36,500 for "d", so the
  // multiplication below cannot overflow.
  if (!ParseInt(digits, 0, 100LL * 365 * 86'400'000 / unit, &v)) return ErrUsage;
  return v * unit;
}

// Writes *host and *port only once both halves have been accepted, so a failed call changes
// neither.
base::Error ParseListen(const std::string& text, std::string* host, int* port) {
  // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:8080" splits
  // into "[::1]" and "8080".
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return base::Errorf("{}: --listen needs HOST:PORT", ErrUsage);
  std::string h = text.substr(0, colon);
  int64_t p = 0;
  if (!ParseInt(text.substr(colon + 1), 0, 65535, &p))
    return base::Errorf("{}: bad port in --listen", ErrUsage);
  // Names are matched as text and never resolved; "localhost" is stored as the IPv4 address, and
  // "[::1]" loses its brackets because the socket call takes the bare address.
  if (h == "127.0.0.1" || h == "localhost") {
    *host = "127.0.0.1";
  } else if (h == "[::1]") {
    *host = "::1";
  } else {
    return base::Errorf("{}: --listen accepts only 127.0.0.1, localhost or [::1]", ErrUsage);
  }
  *port = static_cast<int>(p);
  return {};
}

base::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Supports "--name=value" beside "--name value". The split is at the first "=", so a value may
    // itself contain that sign.
    if (auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    // Yields the attached value if there is one, else consumes the following argument by advancing
    // i. That argument is taken as it stands, even if it begins with dashes.
    auto next = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    auto bad = [&] { return base::Errorf("{}: {}", ErrUsage, name); };
    int64_t n = 0;
    // Options without a value are matched ahead of next() in the chain; after it they would
    // swallow the argument that follows them.
    if (name == "--auto-approve") {
      o.auto_approve = true;
    } else if (name == "--repeat-cursor") {
      o.faults.repeat_cursor = true;
    } else if (!next()) {
      return base::Errorf("{}: {} needs a value", ErrUsage, name);
    } else if (name == "--listen") {
      if (auto err = ParseListen(value, &o.listen_host, &o.listen_port)) return err;
    } else if (name == "--state") {
      o.state_file = value;
    } else if (name == "--seed") {
      o.seed_file = value;
    } else if (name == "--page-size") {
      if (!ParseInt(value, 1, 1000, &n)) return bad();
      o.page_size = static_cast<int>(n);
    } else if (name == "--poll-interval") {
      if (!ParseInt(value, 1, 60, &n)) return bad();
      o.poll_interval_seconds = static_cast<int>(n);
    } else if (name == "--session-ttl" || name == "--pairing-ttl" || name == "--part-url-ttl" ||
               name == "--handoff-ttl" || name == "--processing") {
      auto d = ParseDuration(value);
      // The parser's own error does not know the option, so bad() replaces it with one that names
      // it.
      if (!d.ok()) return bad();
      // The five durations share one parse and differ only in the field they fill. The last arm
      // stands for --processing, so a duration option added to the condition above needs an arm
      // here as well.
      int64_t* field = name == "--session-ttl"    ? &o.session_ttl_ms
                       : name == "--pairing-ttl"  ? &o.pairing_ttl_ms
                       : name == "--part-url-ttl" ? &o.part_url_ttl_ms
                       : name == "--handoff-ttl"  ? &o.handoff_ttl_ms
                                                  : &o.processing_ms;
      *field = *d;
    } else if (name == "--fault-path") {
      // rfind with position 0 can match only at the start, so this asks for a leading slash.
      if (value.rfind('/', 0) != 0) return bad();
      o.faults.path = value;
    } else if (name == "--latency-ms") {
      if (!ParseInt(value, 0, 60'000, &o.faults.latency_ms)) return bad();
    } else if (name == "--error-rate") {
      if (!ParseRate(value, &o.faults.error_rate)) return bad();
    } else if (name == "--error-status") {
      if (!ParseInt(value, 400, 599, &n)) return bad();
      o.faults.error_status = static_cast<int>(n);
    } else if (name == "--unauthorized-rate") {
      if (!ParseRate(value, &o.faults.unauthorized_rate)) return bad();
    } else if (name == "--drop-rate") {
      if (!ParseRate(value, &o.faults.drop_rate)) return bad();
    } else if (name == "--drop-when") {
      if (value != "before" && value != "after" && value != "either") return bad();
      o.faults.drop_when = value;
    } else if (name == "--fault-seed") {
      if (!ParseInt(value, 0, INT64_MAX, &n)) return bad();
      o.fault_seed = static_cast<uint64_t>(n);
    } else {
      return base::Errorf("{}: unknown option {}", ErrUsage, name);
    }
  }
  return o;
}

}  // namespace brenvale::devservice
