/*
 * Holds the service's state in memory and mirrors it to an optional file. Open must run before
 * requests are served, as it loads the state and makes sure there is a signing key. After that,
 * handlers change the state under the lock and call Persist, which rewrites the whole file.
 */
#include "devservice/service.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/random.h"
#include "base/sha256.h"
#include "base/time.h"

namespace brenvale::devservice {

namespace {

const base::Error ErrState = base::Error::New("state file could not be loaded");

}  // namespace

// faults_ reads the member options_, not the parameter, which has been moved from by then. This
// relies on options_ being declared before faults_.
Service::Service(Options options, Catalog catalog, std::unique_ptr<BlobStore> blobs)
    : options_(std::move(options)),
      catalog_(std::move(catalog)),
      faults_(options_.faults, options_.fault_seed),
      blobs_(std::move(blobs)) {}

base::Error Service::Open() {
  if (!options_.state_file.empty()) {
    auto fd = base::OpenNoFollow(options_.state_file);
    if (fd.ok()) {
      std::string text;
      char buf[1 << 16];
      for (;;) {
        ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0)
          return base::Errorf("{}: {}", ErrState,
                              base::ErrnoError("read", options_.state_file, errno));
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_discarded()) return base::Errorf("{}: not JSON", ErrState);
      auto state = StateFromJson(j);
      if (!state.ok()) return state.error();
      state_ = std::move(*state);
    } else if (base::ErrnoOf(fd.error()) != ENOENT) {
      // A file that does not exist is a normal first start; any other failure to open stops the
      // service from starting with empty state.
      return base::Errorf("{}: {}", ErrState, fd.error());
    }
  }
  // Kept in the state, so signatures still verify after a restart with a state file. Without one,
  // each run has a new key.
  if (state_.signing_key.empty()) {
    auto key = base::RandomHex(32);
    if (!key.ok()) return key.error();
    state_.signing_key = *key;
  }
  // Saving at once keeps a new key and reports a file that cannot be written at startup.
  return Save();
}

int64_t Service::Now() const { return base::UnixMillis() + clock_offset_.load(); }

base::Error Service::Save() {
  if (options_.state_file.empty()) return {};
  return base::WriteFileDurable(options_.state_file, StateToJson(state_).dump(), 0600);
}

void Service::Persist() {
  if (auto err = Save())
    std::fprintf(stderr, "devservice: saving state: %s\n", err.Message().c_str());
}

std::string Service::Sign(const std::string& data) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The key is used as its hex text, not decoded to bytes first.
  HMAC(EVP_sha256(), state_.signing_key.data(), static_cast<int>(state_.signing_key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return base::HexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace brenvale::devservice
