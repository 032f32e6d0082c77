// The Secret Service client library (libsecret, with the GIO and GObject parts it
// uses), opened when the saved connection is first read or written instead of with the
// program: it and its dependencies took a noticeable part of every start-up, before the
// window could show.
#pragma once

#include <libsecret/secret.h>

namespace brenvale::platform {

struct SecretLibrary {
  // GObject and GIO
  decltype(g_object_unref)* objectUnref;
  decltype(g_cancellable_new)* cancellableNew;
  decltype(g_cancellable_cancel)* cancellableCancel;
  decltype(g_bus_get)* busGet;
  decltype(g_bus_get_finish)* busGetFinish;
  decltype(g_dbus_connection_set_exit_on_close)* setExitOnClose;
  decltype(g_io_error_quark)* ioErrorQuark;
  decltype(g_dbus_error_quark)* dbusErrorQuark;
  // libsecret
  decltype(secret_service_get_type)* serviceType;
  decltype(secret_service_open)* serviceOpen;
  decltype(secret_service_open_finish)* serviceOpenFinish;
  decltype(secret_service_lookup)* lookup;
  decltype(secret_service_lookup_finish)* lookupFinish;
  decltype(secret_service_store)* store;
  decltype(secret_service_store_finish)* storeFinish;
  decltype(secret_service_clear)* clear;
  decltype(secret_service_clear_finish)* clearFinish;
  decltype(secret_attributes_build)* attributesBuild;
  decltype(secret_value_new)* valueNew;
  decltype(secret_value_get)* valueGet;
  decltype(secret_value_unref)* valueUnref;
};

// The library, opened on the first call; null when it or one of its functions is
// missing, which the store reports as no keyring.
const SecretLibrary* Secrets();

}  // namespace brenvale::platform
