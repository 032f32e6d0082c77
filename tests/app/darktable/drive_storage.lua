-- Drives an export storage the way darktable's export does, against the stand-in
-- module: lua drive_storage.lua STANDIN_DIR STORAGE_DIR LINK EXPORT...
-- Each export is deleted as soon as the storage's store returns, as darktable deletes
-- its temporary files.
local standin, storageDir, link = arg[1], arg[2], arg[3]
package.path = standin .. "/?.lua;" .. storageDir .. "/?.lua;" .. package.path
require "brenvale_uploader"
local dt = require "darktable"

local storage = assert(dt.storages.brenvale_uploader, "the storage registers itself")
print("storage: " .. storage.name)
print("takes jpg: " .. tostring(storage.supported(storage, { extension = "jpg" })))
print("takes tif: " .. tostring(storage.supported(storage, { extension = "tif" })))
storage.widget[1].text = link  -- what the user pasted into the storage's field

local format = { extension = "jpg" }
local images, exports, extra = {}, {}, {}
for i = 4, #arg do
  exports[#exports + 1] = arg[i]
  images[#images + 1] = { filename = string.match(arg[i], "([^/]+)$") }
end
storage.initialize(storage, format, images, true, extra)
for i, path in ipairs(exports) do
  storage.store(storage, images[i], format, path, i, #exports, true, extra)
  os.remove(path)
end
storage.finalize(storage, images, extra)
