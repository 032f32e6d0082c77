-- A stand-in for the part of darktable's documented Lua API that an export storage
-- uses: register_storage keeps the storage's callbacks for the driver to call,
-- new_widget makes plain tables, and print writes to standard output.
local darktable = { storages = {} }

function darktable.register_storage(plugin, name, store, finalize, supported, initialize, widget)
  darktable.storages[plugin] = {
    name = name, store = store, finalize = finalize, supported = supported,
    initialize = initialize, widget = widget,
  }
end

function darktable.new_widget(kind)
  return function(properties)
    properties.kind = kind
    return properties
  end
end

function darktable.print(message)
  print("darktable: " .. message)
end

return darktable
