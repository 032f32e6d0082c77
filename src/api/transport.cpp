#include "api/transport.h"

#include "api/errors.h"

#include "base/curl_library.h"

#include <algorithm>
#include <cstring>

namespace brenvale::api::detail {

namespace {

constexpr size_t kMaxIdleHandles = 4;

const base::Error errReaderShort = base::Error::New("part ended before its declared length");

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { base::OpenedCurl().slistFreeAll(list); }
};

using Steady = std::chrono::steady_clock;

// State of one transfer, seen by curl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const Exchange* exchange = nullptr;
  Outcome* outcome = nullptr;
  std::optional<size_t> keep;  // decided at the first body bytes
  int64_t uploaded = 0;
  // Waiting for the rate limit's budget: since when, until when, and for how long in
  // all before.
  bool paused = false;
  Steady::time_point pausedSince, resumeAt;
  Steady::duration pausedFor{0};
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->keep) {
    long status = 0;
    base::OpenedCurl().easyGetinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->keep = t->exchange->keep ? t->exchange->keep(status) : 0;
  }
  std::string& body = t->outcome->body;
  size_t room = *t->keep - std::min(*t->keep, body.size());
  if (n > room) {
    body.append(data, room);
    t->outcome->cut = true;
    return CURL_WRITEFUNC_ERROR;  // stop reading: the rest is not wanted
  }
  body.append(data, n);
  return n;
}

size_t onUpload(char* buf, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  int64_t left = t->exchange->uploadBytes - t->uploaded;
  size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size * count)));
  if (want == 0) return 0;
  if (RateLimit* limit = t->exchange->limit) {
    const RateLimit::Grant grant = limit->Take(want);
    if (grant.bytes == 0) {
      t->paused = true;
      t->pausedSince = Steady::now();
      t->resumeAt = t->pausedSince + grant.wait;
      return CURL_READFUNC_PAUSE;
    }
    want = grant.bytes;
  }
  auto got = t->exchange->upload->Read(std::span<char>(buf, want));
  if (!got.ok()) {
    t->outcome->readerError = got.error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > want) {
    t->outcome->readerError = errReaderShort;
    return CURL_READFUNC_ABORT;
  }
  t->uploaded += static_cast<int64_t>(*got);
  return *got;
}

// curl rewinds only to resend on a fresh connection, when a reused one turned out to
// be closed by the server (or a proxy) before it answered.
int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (t->uploaded == 0) return CURL_SEEKFUNC_OK;
  if (!t->exchange->upload->Rewind()) return CURL_SEEKFUNC_CANTSEEK;
  t->uploaded = 0;
  return CURL_SEEKFUNC_OK;
}

// What went wrong at the proxy, judged from curl's result and the proxy's answers: a
// tunnel's CONNECT answer, or for plain http the answer that came from the proxy.
ProxyFailure proxyFailure(CURL* easy, CURLcode result, long status) {
  long connectCode = 0;
  base::OpenedCurl().easyGetinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (connectCode == 407 || status == 407) return ProxyFailure::Credentials;
  if (connectCode >= 300) return ProxyFailure::Refused;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:  // the proxy is what curl connects to
    case CURLE_PROXY:
      return ProxyFailure::Refused;
    default:
      return ProxyFailure::None;
  }
}

}  // namespace

struct Transport::Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handle() : multi(base::OpenedCurl().multiInit()), easy(base::OpenedCurl().easyInit()) {}
  ~Handle() {
    if (easy) base::OpenedCurl().easyCleanup(easy);
    if (multi) base::OpenedCurl().multiCleanup(multi);
  }
};

base::Error ProxyError(ProxyFailure failure, const base::Error& kind) {
  switch (failure) {
    case ProxyFailure::Refused:
      return base::Error::Wrap(ErrProxyRefused.Message(), {ErrProxyRefused, kind});
    case ProxyFailure::Credentials:
      return base::Error::Wrap(ErrProxyCredentials.Message(), {ErrProxyCredentials, kind});
    case ProxyFailure::None:
      break;
  }
  return {};
}

Transport::Transport() = default;

Transport::~Transport() = default;

std::unique_ptr<Transport::Handle> Transport::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  // Opened and set up at the first transfer rather than with the client: it loads the
  // TLS library and its configuration, which a window that is just starting does not
  // need.
  if (!base::Curl()) return nullptr;
  auto handle = std::make_unique<Handle>();
  if (!handle->multi || !handle->easy) return nullptr;
  return handle;
}

void Transport::release(std::unique_ptr<Handle> handle) {
  base::OpenedCurl().easyReset(handle->easy);  // keeps the connection and session caches
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

Outcome Transport::Perform(const base::Context& ctx, const Exchange& x) {
  Outcome out;
  if (ctx.Done()) return out;
  std::string proxy;
  if (x.proxies) {
    auto chosen = x.proxies->ProxyFor(ctx, x.url);
    if (!chosen.ok()) return out;  // the context ended while the desktop was asked
    proxy = std::move(*chosen);
  }
  auto handle = acquire();
  if (!handle) return out;
  const base::CurlLibrary& curl = base::OpenedCurl();
  CURL* easy = handle->easy;
  Transfer t;
  t.easy = easy;
  t.exchange = &x;
  t.outcome = &out;

  HeaderList headers;
  for (const auto& h : x.headers) headers.list = curl.slistAppend(headers.list, h.c_str());

  curl.easySetopt(easy, CURLOPT_URL, x.url.c_str());
  if (x.proxies) {
    // The resolver has the last word: "" also turns off curl's own environment rules.
    curl.easySetopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl.easySetopt(easy, CURLOPT_NOPROXY, "");
  }
  curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easySetopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // A limited upload keeps its own time-out, which leaves out the waits for the budget.
  curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, x.limit ? 0L : static_cast<long>(x.timeout.count()));
  curl.easySetopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl.easySetopt(easy, CURLOPT_WRITEDATA, &t);
  if (x.upload) {
    curl.easySetopt(easy, CURLOPT_UPLOAD, 1L);
    curl.easySetopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(x.uploadBytes));
    curl.easySetopt(easy, CURLOPT_READFUNCTION, onUpload);
    curl.easySetopt(easy, CURLOPT_READDATA, &t);
    curl.easySetopt(easy, CURLOPT_SEEKFUNCTION, onSeek);
    curl.easySetopt(easy, CURLOPT_SEEKDATA, &t);
    if (x.method != "PUT") curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
  } else if (x.body) {
    curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body->size()));
    curl.easySetopt(easy, CURLOPT_POSTFIELDS, x.body->data());
    if (x.method != "POST") curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
  } else if (x.method == "POST") {
    curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl.easySetopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (x.method != "GET") {
    curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
  }

  CURLM* multi = handle->multi;
  curl.multiAddHandle(multi, easy);
  out.sent = true;
  bool abandoned = false;
  {
    // Ending the context wakes the poll below; the registration is gone (and any
    // running wake-up finished) before the handle can serve another exchange.
    base::Registration wake = ctx.OnDone([multi] { base::OpenedCurl().multiWakeup(multi); });
    const Steady::time_point started = Steady::now();
    for (;;) {
      if (ctx.Done()) {
        abandoned = true;
        break;
      }
      int running = 0;
      if (curl.multiPerform(multi, &running) != CURLM_OK || running == 0) break;
      int waitMs = 1000;
      if (t.paused) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.resumeAt - Steady::now());
        waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
      }
      if (curl.multiPoll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) break;
      Steady::time_point now = Steady::now();
      if (t.paused && now >= t.resumeAt) {
        t.pausedFor += now - t.pausedSince;
        t.paused = false;
        curl.easyPause(easy, CURLPAUSE_CONT);  // may take the next bytes, or wait again
        now = Steady::now();
      }
      if (x.limit) {
        const auto waited = t.pausedFor + (t.paused ? now - t.pausedSince : Steady::duration(0));
        if (now - started - waited > x.timeout) {
          abandoned = true;
          break;
        }
      }
    }
  }

  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  bool finished = false;
  int pending = 0;
  while (CURLMsg* msg = curl.multiInfoRead(multi, &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      result = msg->data.result;
      finished = true;
    }
  }
  curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  curl.easyGetinfo(easy, CURLINFO_REDIRECT_URL, &location);
  out.redirect =
      location != nullptr && (out.status == 301 || out.status == 302 || out.status == 303 ||
                              out.status == 307 || out.status == 308);
  out.complete = finished && !abandoned && (result == CURLE_OK || out.cut);
  if (!proxy.empty() && !abandoned) out.proxyFailure = proxyFailure(easy, result, out.status);
  curl.multiRemoveHandle(multi, easy);
  release(std::move(handle));
  return out;
}

}  // namespace brenvale::api::detail
