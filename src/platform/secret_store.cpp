#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/signal.h"
#include "base/thread_start.h"
#include "platform/secret_library.h"

namespace brenvale::platform {
namespace {

// Opened before the first call is made (see credentialLoad and the others).
const SecretLibrary& lib() { return *Secrets(); }

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = kCredentialService;
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// The thread every store call runs on, with a main context of its own that it runs
// for the life of the process (like the bus library's own worker thread), so that a
// call the keyring never finishes can be abandoned by its caller and still be
// completed, or dropped, here later. Work reaches it through a locked queue.
class StoreThread {
 public:
  // Null while its thread cannot start; tried again at the next call.
  static StoreThread* Get() {
    static StoreThread* thread = new StoreThread;  // never destroyed: see above
    return thread->start() ? thread : nullptr;
  }

  void Post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    g_main_context_invoke(context_, &StoreThread::drain, this);
  }

 private:
  StoreThread() : context_(g_main_context_new()) {}

  bool start() {
    std::lock_guard lock(mu_);
    if (started_) return true;
    auto thread = base::StartThread([this] {
      g_main_context_push_thread_default(context_);
      GMainLoop* loop = g_main_loop_new(context_, FALSE);
      g_main_loop_run(loop);
    });
    if (!thread.ok()) return false;
    thread->detach();
    started_ = true;
    return true;
  }

  static gboolean drain(gpointer data) {
    auto* self = static_cast<StoreThread*>(data);
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(self->mu_);
        if (self->queue_.empty()) break;
        fn = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      fn();
    }
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  bool started_ = false;                     // guarded by mu_
};

enum class Op { kLoad, kSave, kDelete };

const char* opName(Op op) {
  switch (op) {
    case Op::kLoad:
      return "lookup";
    case Op::kSave:
      return "store";
    case Op::kDelete:
      return "remove";
  }
  return "call";
}

// One call, shared by its caller and the store thread. The GLib objects are used on
// the store thread only.
struct Call {
  Call(Op op, const std::string& key) : op(op), key(key), cancellable(lib().cancellableNew()) {}
  ~Call() {
    lib().objectUnref(cancellable);
    if (!token.empty()) std::fill(token.begin(), token.end(), '\0');
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Op op;
  const std::string key;
  std::string token;  // in for a save, out for a load
  GCancellable* const cancellable;
  SecretService* service = nullptr;

  std::mutex mu;
  bool finished = false;
  SecretStatus status = SecretStatus::kFailed;
  base::Signal done;
};

using CallRef = std::shared_ptr<Call>;

// The caller's reference, carried through the store library's callbacks.
gpointer hold(const CallRef& call) { return new CallRef(call); }
CallRef take(gpointer data) {
  auto* held = static_cast<CallRef*>(data);
  CallRef call = std::move(*held);
  delete held;
  return call;
}

// Runs on the store thread.
void finish(const CallRef& call, SecretStatus status) {
  if (call->service) {
    lib().objectUnref(call->service);
    call->service = nullptr;
  }
  {
    std::lock_guard lock(call->mu);
    if (call->finished) return;
    call->finished = true;
    call->status = status;
  }
  call->done.Fire();
}

// No bus, no Secret Service on it, or one that could not be started: the keyring is
// missing rather than refusing.
bool unavailable(const GError* error) {
  if (error->domain == lib().dbusErrorQuark()) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  return g_error_matches(error, lib().ioErrorQuark(), G_IO_ERROR_CLOSED);
}

// The bus gave up waiting for the keyring's reply.
bool unanswered(const GError* error) {
  return g_error_matches(error, lib().ioErrorQuark(), G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_TIMED_OUT);
}

// A store failure goes to standard error as one line: the store's own message names
// the bus or the collection, never the secret. A cancelled call has nobody waiting.
void failed(const CallRef& call, GError* error, bool connecting) {
  if (g_error_matches(error, lib().ioErrorQuark(), G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    finish(call, SecretStatus::kStopped);
    return;
  }
  std::string message = error->message ? error->message : "unknown error";
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "saved connection: %s failed: %s\n", opName(call->op), message.c_str());
  SecretStatus status = SecretStatus::kFailed;
  if (unanswered(error)) {
    status = SecretStatus::kNoAnswer;
  } else if (connecting || unavailable(error)) {
    status = SecretStatus::kUnavailable;
  }
  g_error_free(error);
  finish(call, status);
}

void onLookup(GObject* source, GAsyncResult* result, gpointer data) {
  CallRef call = take(data);
  GError* error = nullptr;
  SecretValue* value = lib().lookupFinish(reinterpret_cast<SecretService*>(source), result, &error);
  if (error) return failed(call, error, false);
  if (!value) return finish(call, SecretStatus::kNotFound);
  gsize length = 0;
  const gchar* bytes = lib().valueGet(value, &length);
  {
    std::lock_guard lock(call->mu);
    call->token.assign(bytes, strnlen(bytes, length));
  }
  lib().valueUnref(value);
  finish(call, SecretStatus::kOk);
}

void onStore(GObject* source, GAsyncResult* result, gpointer data) {
  CallRef call = take(data);
  GError* error = nullptr;
  gboolean ok = lib().storeFinish(reinterpret_cast<SecretService*>(source), result, &error);
  if (error) return failed(call, error, false);
  finish(call, ok ? SecretStatus::kOk : SecretStatus::kFailed);
}

void onClear(GObject* source, GAsyncResult* result, gpointer data) {
  CallRef call = take(data);
  GError* error = nullptr;
  gboolean removed = lib().clearFinish(reinterpret_cast<SecretService*>(source), result, &error);
  if (error) return failed(call, error, false);
  finish(call, removed ? SecretStatus::kOk : SecretStatus::kNotFound);
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
  CallRef call = take(data);
  GError* error = nullptr;
  call->service = lib().serviceOpenFinish(result, &error);
  if (error) return failed(call, error, true);

  GHashTable* attributes = lib().attributesBuild(schema(), "service", kCredentialService, "account",
                                                 call->key.c_str(), nullptr);
  switch (call->op) {
    case Op::kLoad:
      lib().lookup(call->service, schema(), attributes, call->cancellable, onLookup, hold(call));
      break;
    case Op::kSave: {
      SecretValue* value =
          lib().valueNew(call->token.data(), static_cast<gssize>(call->token.size()), "text/plain");
      const std::string label = "BRENVALE Uploader connection to " + call->key;
      lib().store(call->service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                  value, call->cancellable, onStore, hold(call));
      lib().valueUnref(value);
      break;
    }
    case Op::kDelete:
      lib().clear(call->service, schema(), attributes, call->cancellable, onClear, hold(call));
      break;
  }
  g_hash_table_unref(attributes);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  CallRef call = take(data);
  GError* error = nullptr;
  GDBusConnection* bus = lib().busGetFinish(result, &error);
  if (error) return failed(call, error, true);
  // The program decides itself when to quit: a session bus that goes away only makes
  // the keyring unavailable.
  lib().setExitOnClose(bus, FALSE);
  // A proxy of the call's own, so that a keyring that was restarted, or a call left
  // hanging in the old one, does not stay in the way of the next call.
  lib().serviceOpen(lib().serviceType(), nullptr, SECRET_SERVICE_NONE, call->cancellable, onService,
                    hold(call));
  lib().objectUnref(bus);
}

// Without the library there is no way to reach a keyring: the same as having none.
bool libraryMissing(Op op) {
  if (Secrets()) return false;
  std::fprintf(stderr,
               "saved connection: %s failed: the Secret Service library could not be loaded\n",
               opName(op));
  return true;
}

SecretStatus run(const base::Context& ctx, base::Duration timeout, const CallRef& call) {
  if (ctx.Done()) return SecretStatus::kStopped;
  StoreThread* thread = StoreThread::Get();
  if (!thread) {
    std::fprintf(stderr, "saved connection: %s failed: %s\n", opName(call->op),
                 base::ErrNoThread.Message().c_str());
    return SecretStatus::kFailed;
  }
  thread->Post([call] { lib().busGet(G_BUS_TYPE_SESSION, call->cancellable, onBus, hold(call)); });

  auto [waiting, stop] = base::WithTimeout(ctx, timeout);
  (void)call->done.Wait(waiting);
  stop();
  {
    std::lock_guard lock(call->mu);
    if (call->finished && call->status != SecretStatus::kStopped) return call->status;
  }
  // Abandoned here; the store thread cancels it and drops it when it ends.
  thread->Post([call] { lib().cancellableCancel(call->cancellable); });
  if (ctx.Done()) return SecretStatus::kStopped;
  std::fprintf(stderr, "saved connection: %s failed: the keyring did not answer\n",
               opName(call->op));
  return SecretStatus::kNoAnswer;
}

}  // namespace

SecretStatus credentialLoad(const base::Context& ctx, base::Duration timeout,
                            const std::string& key, std::string* token) {
  if (libraryMissing(Op::kLoad)) return SecretStatus::kUnavailable;
  auto call = std::make_shared<Call>(Op::kLoad, key);
  SecretStatus status = run(ctx, timeout, call);
  if (status == SecretStatus::kOk) {
    std::lock_guard lock(call->mu);
    *token = call->token;
  }
  return status;
}

SecretStatus credentialSave(const base::Context& ctx, base::Duration timeout,
                            const std::string& key, const std::string& token) {
  if (libraryMissing(Op::kSave)) return SecretStatus::kUnavailable;
  auto call = std::make_shared<Call>(Op::kSave, key);
  call->token = token;
  return run(ctx, timeout, call);
}

SecretStatus credentialDelete(const base::Context& ctx, base::Duration timeout,
                              const std::string& key) {
  if (libraryMissing(Op::kDelete)) return SecretStatus::kUnavailable;
  return run(ctx, timeout, std::make_shared<Call>(Op::kDelete, key));
}

}  // namespace brenvale::platform
