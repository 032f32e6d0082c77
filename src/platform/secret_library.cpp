/*
 * Opens libsecret at run time and fills a table of function pointers through which the secret
 * store makes its calls. Secrets() runs load() once and hands out the same table from then on. The
 * table is all or nothing: callers check one pointer for null and may then use every function in
 * it.
 */
#include "platform/secret_library.h"

#include <dlfcn.h>

#include "base/library_symbol.h"

namespace brenvale::platform {

namespace {

// Every function is looked up through the library's handle, which also finds those of
// the GIO and GObject libraries it depends on.
const SecretLibrary* load() {
  // Never closed: the store thread uses it for the life of the process.
  void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  // The braces set every pointer to null. A function added to the struct also needs a line below,
  // since one left out would stay null without making the table incomplete.
  auto* lib = new SecretLibrary{};
  // The chain stops at the first function that is not found, and the partly filled table is then
  // deleted.
  const bool complete =
      base::FindSymbol(library, "g_object_unref", lib->objectUnref) &&
      base::FindSymbol(library, "g_cancellable_new", lib->cancellableNew) &&
      base::FindSymbol(library, "g_cancellable_cancel", lib->cancellableCancel) &&
      base::FindSymbol(library, "g_bus_get", lib->busGet) &&
      base::FindSymbol(library, "g_bus_get_finish", lib->busGetFinish) &&
      base::FindSymbol(library, "g_dbus_connection_set_exit_on_close", lib->setExitOnClose) &&
      base::FindSymbol(library, "g_io_error_quark", lib->ioErrorQuark) &&
      base::FindSymbol(library, "g_dbus_error_quark", lib->dbusErrorQuark) &&
      base::FindSymbol(library, "secret_service_get_type", lib->serviceType) &&
      base::FindSymbol(library, "secret_service_open", lib->serviceOpen) &&
      base::FindSymbol(library, "secret_service_open_finish", lib->serviceOpenFinish) &&
      base::FindSymbol(library, "secret_service_lookup", lib->lookup) &&
      base::FindSymbol(library, "secret_service_lookup_finish", lib->lookupFinish) &&
      base::FindSymbol(library, "secret_service_store", lib->store) &&
      base::FindSymbol(library, "secret_service_store_finish", lib->storeFinish) &&
      base::FindSymbol(library, "secret_service_clear", lib->clear) &&
      base::FindSymbol(library, "secret_service_clear_finish", lib->clearFinish) &&
      base::FindSymbol(library, "secret_attributes_build", lib->attributesBuild) &&
      base::FindSymbol(library, "secret_value_new", lib->valueNew) &&
      base::FindSymbol(library, "secret_value_get", lib->valueGet) &&
      base::FindSymbol(library, "secret_value_unref", lib->valueUnref);
  if (complete) return lib;
  delete lib;
  return nullptr;
}

}  // namespace

const SecretLibrary* Secrets() {
  // Initialising a local static is thread safe, so concurrent first callers wait for a single
  // load. A null result is kept too: a library installed later is found only after a restart.
  static const SecretLibrary* const lib = load();
  return lib;
}

}  // namespace brenvale::platform
