-- The microphone and the language the user chose in the editor, kept in a small JSON file in
-- Neovim's state folder (its data folder before 0.8), and the pickers that choose them.
local M = {}

local function folder()
  local ok, state = pcall(vim.fn.stdpath, "state")
  return (ok and state or vim.fn.stdpath("data")) .. "/dictate"
end

function M.path()
  return folder() .. "/choices.json"
end

-- What was chosen: { microphone = id, microphone_name = name, locale = tag }, any of them nil.
function M.load()
  local file = io.open(M.path(), "r")
  if not file then return {} end
  local content = file:read("*a")
  file:close()
  local ok, chosen = pcall(vim.fn.json_decode, content)
  return (ok and type(chosen) == "table") and chosen or {}
end

-- Written whole to a temporary file first, so that a crash never leaves half a file.
function M.save(chosen)
  vim.fn.mkdir(folder(), "p")
  local temporary = M.path() .. ".new"
  local file, problem = io.open(temporary, "w")
  if not file then return false, problem end
  file:write(vim.fn.json_encode(chosen))
  file:close()
  return os.rename(temporary, M.path())
end

local function remember(changes)
  local chosen = M.load()
  for key, value in pairs(changes) do
    if value == vim.NIL then chosen[key] = nil else chosen[key] = value end
  end
  return M.save(chosen)
end

-- The JSON that `command` prints, or nil and why not.
local function json_of(command)
  if vim.fn.executable(command[1]) ~= 1 then return nil, "cannot run " .. command[1] end
  local output = vim.fn.system(command)
  if vim.v.shell_error ~= 0 then
    return nil, ("%s exited with status %d"):format(command[1], vim.v.shell_error)
  end
  local ok, value = pcall(vim.fn.json_decode, output)
  if not ok or type(value) ~= "table" then return nil, command[1] .. " printed no JSON list" end
  return value
end

-- The microphones that `dictate list` reports, or nil and why not.
function M.microphones(program)
  return json_of({ program, "list" })
end

-- The models that `dictate-models list --json` reports: nil and why not when that program is
-- not installed or fails.
function M.models(program)
  return json_of({ program, "list", "--json" })
end

-- Whether a model is on this machine, and whether it is the one `dictate listen` uses, as
-- docs/models.schema.json has them.
function M.model_here(model)
  return model.isHere == true
end

function M.model_used(model)
  return model.isChosen == true
end

-- The locales that have a model folder in the XDG data folders, besides en-US, which Debian's
-- model gives.
function M.folder_locales()
  local locales, seen = { "en-US" }, { ["en-us"] = true }
  local homes = { os.getenv("XDG_DATA_HOME") or (os.getenv("HOME") or "") .. "/.local/share" }
  for home in (os.getenv("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"):gmatch("[^:]+") do
    table.insert(homes, home)
  end
  for _, home in ipairs(homes) do
    for _, path in ipairs(vim.fn.glob(home .. "/dictate/models/*", false, true)) do
      local locale = vim.fn.fnamemodify(path, ":t")
      if vim.fn.isdirectory(path) == 1 and not seen[locale:lower()] then
        seen[locale:lower()] = true
        table.insert(locales, locale)
      end
    end
  end
  return locales
end

-- Offers the microphones, and the default one, with vim.ui.select; calls `done(chosen)` with
-- the choice remembered, or nothing when the user cancels.
function M.pick_microphone(config, notify, done)
  local microphones, problem = M.microphones(config.program)
  if not microphones then return notify(problem, vim.log.levels.ERROR) end
  if #microphones == 0 then
    return notify("no microphone was found: no audio server (PulseAudio or PipeWire) is "
      .. "running, or it has no microphone", vim.log.levels.WARN)
  end
  local items = { { name = "The default microphone" } }
  vim.list_extend(items, microphones)
  vim.ui.select(items, {
    prompt = "Dictate with which microphone?",
    format_item = function(item) return item.id and (item.name .. " (" .. item.id .. ")") or item.name end,
  }, function(item)
    if not item then return end
    local ok, failure = remember({ microphone = item.id or vim.NIL,
      microphone_name = item.id and item.name or vim.NIL })
    if not ok then notify("cannot remember the choice: " .. tostring(failure), vim.log.levels.WARN) end
    if done then done(M.load()) end
  end)
end

local function pick_locale(locales, prompt, notify, done)
  vim.ui.select(locales, { prompt = prompt }, function(locale)
    if not locale then return end
    local ok, failure = remember({ locale = locale })
    if not ok then notify("cannot remember the choice: " .. tostring(failure), vim.log.levels.WARN) end
    if done then done(M.load()) end
  end)
end

-- Offers the models that dictate-models knows and then the languages of the one chosen, or,
-- without dictate-models, the locales that have a model here.
function M.pick_language(config, notify, done)
  local models = M.models(config.models_program)
  if not models then
    return pick_locale(M.folder_locales(), "Dictate in which language?", notify, done)
  end
  vim.ui.select(models, {
    prompt = "Dictate with which model?",
    format_item = function(model)
      local notes = { model.engine }
      table.insert(notes, M.model_here(model) and "here" or "not downloaded")
      if not M.model_here(model) and (tonumber(model.bytes) or 0) > 0 then
        table.insert(notes, ("%d MB"):format(math.floor(model.bytes / 1e6 + 0.5)))
      end
      if M.model_used(model) then table.insert(notes, "in use") end
      return ("%s (%s)"):format(model.id, table.concat(notes, ", "))
    end,
  }, function(model)
    if not model then return end
    local id = model.id
    if not M.model_here(model) then
      return notify(("%s is not on this machine: `%s get %s` downloads it"):format(
        id, config.models_program, id), vim.log.levels.WARN)
    end
    if not M.model_used(model) then
      local output = vim.fn.system({ config.models_program, "use", id })
      if vim.v.shell_error ~= 0 then
        return notify(("cannot use %s: %s"):format(id, vim.trim(output)), vim.log.levels.ERROR)
      end
    end
    local languages = type(model.languages) == "table" and model.languages or {}
    if #languages == 1 then
      local ok, failure = remember({ locale = languages[1] })
      if not ok then notify("cannot remember the choice: " .. tostring(failure), vim.log.levels.WARN) end
      if done then done(M.load()) end
    elseif #languages > 1 then
      pick_locale(languages, "Dictate in which language?", notify, done)
    end
  end)
end

return M
