#include "platform/secret_library.h"

#include <dlfcn.h>

namespace brenvale::platform {

namespace {

// Every function is looked up through the library's handle, which also finds those of
// the GIO and GObject libraries it depends on.
template <typename Fn>
bool find(void* library, const char* name, Fn*& into) {
  into = reinterpret_cast<Fn*>(::dlsym(library, name));
  return into != nullptr;
}

const SecretLibrary* load() {
  // Never closed: the store thread uses it for the life of the process.
  void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* lib = new SecretLibrary{};
  const bool complete = find(library, "g_object_unref", lib->objectUnref) &&
                        find(library, "g_cancellable_new", lib->cancellableNew) &&
                        find(library, "g_cancellable_cancel", lib->cancellableCancel) &&
                        find(library, "g_bus_get", lib->busGet) &&
                        find(library, "g_bus_get_finish", lib->busGetFinish) &&
                        find(library, "g_dbus_connection_set_exit_on_close", lib->setExitOnClose) &&
                        find(library, "g_io_error_quark", lib->ioErrorQuark) &&
                        find(library, "g_dbus_error_quark", lib->dbusErrorQuark) &&
                        find(library, "secret_service_get_type", lib->serviceType) &&
                        find(library, "secret_service_open", lib->serviceOpen) &&
                        find(library, "secret_service_open_finish", lib->serviceOpenFinish) &&
                        find(library, "secret_service_lookup", lib->lookup) &&
                        find(library, "secret_service_lookup_finish", lib->lookupFinish) &&
                        find(library, "secret_service_store", lib->store) &&
                        find(library, "secret_service_store_finish", lib->storeFinish) &&
                        find(library, "secret_service_clear", lib->clear) &&
                        find(library, "secret_service_clear_finish", lib->clearFinish) &&
                        find(library, "secret_attributes_build", lib->attributesBuild) &&
                        find(library, "secret_value_new", lib->valueNew) &&
                        find(library, "secret_value_get", lib->valueGet) &&
                        find(library, "secret_value_unref", lib->valueUnref);
  if (complete) return lib;
  delete lib;
  return nullptr;
}

}  // namespace

const SecretLibrary* Secrets() {
  static const SecretLibrary* const lib = load();
  return lib;
}

}  // namespace brenvale::platform
