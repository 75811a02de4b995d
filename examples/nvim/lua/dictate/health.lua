-- :checkhealth dictate: the program found, a microphone to hear, a model for the language.
local choices = require("dictate.choices")

local M = {}

-- vim.health from Neovim 0.8 (its report_* names until 0.9), the health module before.
local health = vim.health or require("health")
local start = health.start or health.report_start
local ok = health.ok or health.report_ok
local warn = health.warn or health.report_warn
local error = health.error or health.report_error
local info = health.info or health.report_info

-- Debian's model for en-US, which dictate uses when no other is chosen.
local DEBIAN_MODEL = "/usr/share/pocketsphinx/model/en-us"

local function check_program(config)
  start("dictate")
  if vim.fn.executable(config.program) ~= 1 then
    error(("cannot run %s"):format(config.program), {
      "Install the dictate package, or give the program's path: "
        .. "require('dictate').setup({ program = '/path/to/dictate' })",
    })
    return false
  end
  ok("program: " .. vim.fn.exepath(config.program))
  return true
end

local function check_microphones(config, chosen)
  start("dictate: microphone")
  local microphones, problem = choices.microphones(config.program)
  if not microphones then return error("`dictate list` failed: " .. problem) end
  if #microphones == 0 then
    return warn("no microphone was found: no audio server (PulseAudio or PipeWire) is running, "
      .. "or it has no microphone")
  end
  local names, default, found = {}, nil, nil
  for _, microphone in ipairs(microphones) do
    table.insert(names, microphone.name)
    if microphone.isDefault then default = microphone.name end
    if microphone.id == chosen.microphone then found = microphone.name end
  end
  ok("microphones: " .. table.concat(names, ", "))
  if chosen.microphone then
    if found then
      ok("chosen: " .. found)
    else
      warn(("the microphone chosen (%s) is not connected"):format(chosen.microphone_name
        or chosen.microphone), { ":DictateMicrophone chooses another" })
    end
  elseif default then
    ok("default: " .. default)
  else
    warn("none is the default", { ":DictateMicrophone chooses one" })
  end
end

local function check_model(config, chosen)
  start("dictate: model")
  local locale = chosen.locale or config.locale
  local models = choices.models(config.models_program)
  if models then
    for _, model in ipairs(models) do
      if choices.model_used(model) then
        local id = model.id
        if choices.model_here(model) then
          ok(("model in use: %s"):format(id))
        else
          warn(("the model in use, %s, is not on this machine"):format(id),
            { ("`%s get %s` downloads it"):format(config.models_program, id) })
        end
      end
    end
    return info("language: " .. locale)
  end
  info(config.models_program .. " is not installed: the models are dictate's own")
  if locale:lower():gsub("_", "-") == "en-us" then
    if vim.fn.isdirectory(DEBIAN_MODEL) == 1 then return ok("en-US: Debian's model, " .. DEBIAN_MODEL) end
    return warn("en-US has no model", { "Install the pocketsphinx-en-us package" })
  end
  for _, found in ipairs(choices.folder_locales()) do
    if found:lower() == locale:lower() then return ok(locale .. ": a model folder of the user's") end
  end
  warn(locale .. " has no model", { "See the README's \"Languages and models\", or :DictateLanguage" })
end

function M.check()
  local config = require("dictate").config
  local chosen = choices.load()
  if not check_program(config) then return end
  check_microphones(config, chosen)
  check_model(config, chosen)
end

return M
