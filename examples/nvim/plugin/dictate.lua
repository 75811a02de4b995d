-- :DictateStart [locale [microphone id]] starts dictating at the cursor, :DictateStop stops.
vim.api.nvim_create_user_command("DictateStart", function(command)
  require("dictate").start({ locale = command.fargs[1], microphone = command.fargs[2] })
end, { nargs = "*" })
vim.api.nvim_create_user_command("DictateStop", function()
  require("dictate").stop()
end, {})
