#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace brenvale::platform {
namespace {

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

// A store failure goes to standard error as one line: the store's own message names
// the bus or the collection, never the secret.
SecretStatus failed(const char* op, GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "saved connection: %s failed: %s\n", op, message.c_str());
  if (error) g_error_free(error);
  return SecretStatus::kFailed;
}

}  // namespace

SecretStatus credentialLoad(const std::string& key, std::string* token) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", kCredentialService, "account", key.c_str(), nullptr);
  if (error) return failed("lookup", error);
  if (!value) return SecretStatus::kNotFound;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  token->assign(bytes, strnlen(bytes, length));
  secret_value_unref(value);
  return SecretStatus::kOk;
}

SecretStatus credentialSave(const std::string& key, const std::string& token) {
  SecretValue* value =
      secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
  std::string label = "BRENVALE Uploader connection to " + key;
  GError* error = nullptr;
  gboolean ok = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
      kCredentialService, "account", key.c_str(), nullptr);
  secret_value_unref(value);
  if (!ok || error) return failed("store", error);
  return SecretStatus::kOk;
}

SecretStatus credentialDelete(const std::string& key) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(
      schema(), nullptr, &error, "service", kCredentialService, "account", key.c_str(), nullptr);
  if (error) return failed("remove", error);
  return removed ? SecretStatus::kOk : SecretStatus::kNotFound;
}

}  // namespace brenvale::platform
