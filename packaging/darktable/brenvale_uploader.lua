--[[
  BRENVALE Uploader as a darktable export target.

  The export dialog offers "BRENVALE Uploader" as a target storage. Each exported JPEG
  is handed to the running uploader (which is started when it is not running): the
  uploader copies the file into its own data folder before it answers, so darktable
  may delete its temporary export at once, and the photo goes to the gallery chosen in
  the uploader's window, or to the gallery of the upload link pasted in the storage's
  field.

  Enable it: add these two lines to ~/.config/darktable/luarc
    package.path = "/usr/share/brenvale-uploader/darktable/?.lua;" .. package.path
    require "brenvale_uploader"
  (for another install prefix, use its share/brenvale-uploader/darktable folder).
]]
local dt = require "darktable"

-- The uploader to run: the one on PATH unless BRENVALE_UPLOADER names another.
local function uploader()
  local named = os.getenv("BRENVALE_UPLOADER")
  if named and named ~= "" then return named end
  return "brenvale-uploader"
end

-- One shell word, whatever the text holds.
local function quoted(text)
  return "'" .. string.gsub(text, "'", "'\\''") .. "'"
end

local function basename(path)
  return string.match(path, "([^/]+)$") or path
end

local link = dt.new_widget("entry") {
  placeholder = "Upload link (optional)",
  tooltip = "Paste a gallery's upload link to upload there. Leave empty to upload to the gallery chosen in BRENVALE Uploader.",
  text = "",
}

local function initialize(storage, format, images, high_quality, extra)
  extra.link = link.text or ""
  extra.handed = 0
  extra.failed = {}
  return images
end

-- Hands one export over; the uploader has its own copy once the command succeeds.
local function store(storage, image, format, filename, number, total, high_quality, extra)
  local command = quoted(uploader()) .. " add --copy"
  if extra.link ~= "" then command = command .. " --link " .. quoted(extra.link) end
  command = command .. " -- " .. quoted(filename) .. " >/dev/null 2>&1"
  local ok = os.execute(command)
  if ok == true or ok == 0 then
    extra.handed = extra.handed + 1
  else
    table.insert(extra.failed, basename(filename))
  end
end

local function finalize(storage, images, extra)
  local photos = extra.handed == 1 and "1 photo" or (extra.handed .. " photos")
  if #extra.failed == 0 then
    dt.print("Handed " .. photos .. " to BRENVALE Uploader.")
  else
    dt.print("Handed " .. photos .. " to BRENVALE Uploader. Could not hand over " ..
             table.concat(extra.failed, ", ") .. ". Open BRENVALE Uploader and check its connection and gallery.")
  end
end

-- The uploader takes JPEG photos only.
local function supported(storage, format)
  local extension = string.lower(format.extension or "")
  return extension == "jpg" or extension == "jpeg"
end

dt.register_storage("brenvale_uploader", "BRENVALE Uploader", store, finalize, supported,
  initialize, dt.new_widget("box") { orientation = "vertical", link })
