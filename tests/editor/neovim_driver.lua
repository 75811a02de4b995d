-- Runs one session of the Neovim plugin in a headless Neovim against dictate-scripted, as a user
-- would: text in a buffer, the cursor at its end, :DictateStart, and :DictateStop once the buffer
-- shows the text the case waits for. Writes what the user saw as JSON to the file it is given.
-- Any error ends Neovim with a failure status and the error on stderr, instead of leaving it
-- waiting for a key.
local function run()
  local case = vim.fn.json_decode(os.getenv("DICTATE_PLUGIN_CASE"))
  local seen = { snapshots = {}, messages = {}, ended = false }

  vim.notify = function(message, level)
    table.insert(seen.messages, { message = message, level = level })
  end
  vim.cmd("runtime plugin/dictate.lua")
  local dictate = require("dictate")
  dictate.setup({ program = case.program or os.getenv("DICTATE_SCRIPTED") })

  local buffer = vim.api.nvim_get_current_buf()
  vim.api.nvim_buf_set_lines(buffer, 0, -1, true, case.lines)
  vim.api.nvim_win_set_cursor(0, { #case.lines, math.max(#case.lines[#case.lines] - 1, 0) })

  local function text()
    return table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, true), "\n")
  end
  -- Taken as each change is made: the plugin writes a text in one change, and two texts that
  -- come in one read of its output are two changes before the loop runs anything scheduled.
  vim.api.nvim_buf_attach(buffer, false, {
    on_lines = function()
      if seen.snapshots[#seen.snapshots] ~= text() then table.insert(seen.snapshots, text()) end
    end,
  })

  -- The level as shown at the end of the line, each time it changes.
  local namespace = vim.api.nvim_create_namespace("dictate")
  seen.levels = {}
  local function sample()
    for _, mark in ipairs(vim.api.nvim_buf_get_extmarks(buffer, namespace, 0, -1,
        { details = true })) do
      local shown = mark[4].virt_text and mark[4].virt_text[1][1]
      if shown and seen.levels[#seen.levels] ~= shown then table.insert(seen.levels, shown) end
    end
  end

  vim.cmd("DictateStart " .. case.locale)
  if case.stopWhen then
    vim.wait(10000, function()
      sample()
      return text():find(case.stopWhen, 1, true) ~= nil
    end, 10)
    vim.cmd("DictateStop")
  end
  seen.ended = vim.wait(10000, function()
    sample()
    return not dictate.running()
  end, 10)
  vim.wait(50) -- the last snapshot
  seen.text = text()
  seen.marks = #vim.api.nvim_buf_get_extmarks(buffer, namespace, 0, -1, {})
  local file = io.open(os.getenv("DICTATE_PLUGIN_RESULT"), "w")
  file:write(vim.fn.json_encode(seen))
  file:close()
end

local ok, problem = pcall(run)
if not ok then
  io.stderr:write(tostring(problem) .. "\n")
  vim.cmd("cquit 1")
end
vim.cmd("qall!")
