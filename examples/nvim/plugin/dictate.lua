-- :DictateStart [locale] [microphone id] dictates at the cursor, :DictateStop stops,
-- :DictateToggle does either; :DictateMicrophone and :DictateLanguage choose for the next start.
-- No keys are mapped: :help dictate-mappings suggests some.
if vim.g.loaded_dictate then return end
vim.g.loaded_dictate = true

local function dictate() return require("dictate") end

vim.api.nvim_create_user_command("DictateStart", function(command)
  dictate().start(dictate().parse_arguments(command.fargs))
end, { nargs = "*", bar = true, complete = function(...) return dictate().complete(...) end })
vim.api.nvim_create_user_command("DictateStop", function() dictate().stop() end, { bar = true })
vim.api.nvim_create_user_command("DictateToggle", function(command)
  dictate().toggle(dictate().parse_arguments(command.fargs))
end, { nargs = "*", bar = true, complete = function(...) return dictate().complete(...) end })
vim.api.nvim_create_user_command("DictateMicrophone", function() dictate().choose_microphone() end, { bar = true })
vim.api.nvim_create_user_command("DictateLanguage", function() dictate().choose_language() end, { bar = true })
