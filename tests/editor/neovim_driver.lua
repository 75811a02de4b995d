-- One session of the plugin as a user has it: the case's keys typed through Neovim's own input
-- queue from its main loop, what was seen written as JSON; any error fails Neovim with it on stderr.
local case = vim.fn.json_decode(os.getenv("DICTATE_PLUGIN_CASE"))
local seen = { snapshots = {}, messages = {}, levels = {}, ended = false, actions = {} }
_G.driver_seen = seen
local started = vim.loop.hrtime()
local function now() return (vim.loop.hrtime() - started) / 1e9 end

local function fail(problem)
  io.stderr:write(tostring(problem) .. "\n")
  vim.cmd("cquit 1")
end

local function guarded(step)
  return function(...)
    local ok, problem = pcall(step, ...)
    if not ok then fail(problem) end
  end
end

local buffer, dictate, namespace

-- The buffer as the user sees it: its lines, with the growing text shown where it goes.
local function view()
  if not vim.api.nvim_buf_is_loaded(buffer) then return seen.snapshots[#seen.snapshots] end
  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, true)
  local status = dictate.status()
  if status and status.buffer == buffer and status.growing and status.at then
    local row, col = status.at[1] + 1, status.at[2]
    lines[row] = lines[row]:sub(1, col) .. status.growing .. lines[row]:sub(col + 1)
  end
  return table.concat(lines, "\n")
end

-- Taken as each change is made or shown: the plugin writes a text in one change, and two texts
-- that come in one read of its output are two changes before the loop runs anything scheduled.
local baseline = nil
local function snapshot()
  local shown = view()
  if shown and (seen.snapshots[#seen.snapshots] or baseline) ~= shown then
    table.insert(seen.snapshots, shown)
  end
end

-- The level as shown at the end of the line, each time it changes.
local function sample()
  if not vim.api.nvim_buf_is_loaded(buffer) then return end
  for _, mark in ipairs(vim.api.nvim_buf_get_extmarks(buffer, namespace, 0, -1,
      { details = true })) do
    for _, chunk in ipairs(mark[4].virt_text or {}) do
      if chunk[2] == "DictateLevel" and chunk[1]:find("🎙", 1, true)
          and seen.levels[#seen.levels] ~= chunk[1] then
        table.insert(seen.levels, chunk[1])
      end
    end
  end
end

local function text()
  return table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, true), "\n")
end

local function write_result()
  if vim.api.nvim_buf_is_loaded(buffer) then
    seen.text = text()
    seen.marks = #vim.api.nvim_buf_get_extmarks(buffer, namespace, 0, -1, {})
    seen.cursor = vim.api.nvim_win_get_cursor(0)
  end
  seen.mode = vim.api.nvim_get_mode().mode
  seen.buffer = buffer
  local file = io.open(os.getenv("DICTATE_PLUGIN_RESULT"), "w")
  file:write(vim.fn.json_encode(seen))
  file:close()
end

-- An action runs once its conditions hold: `when` (the view holds this text), `at` (seconds
-- since the start), `delay` (seconds since the last action), `ended` (no session runs), `check`
-- (a Lua chunk returns true; `driver_seen` is what was seen so far); then `input` (keys typed),
-- `command` (Ex), or `lua` (a chunk whose result, if any, is kept in `seen.actions`).
local last_action = 0
local function due(action)
  if action.when and not (view() or ""):find(action.when, 1, true) then return false end
  if action.at and now() < action.at then return false end
  if action.delay and now() - last_action < action.delay then return false end
  if action.ended and dictate.running() then return false end
  if action.check and not assert(loadstring(action.check))() then return false end
  return true
end

local function act(action)
  last_action = now()
  if action.input then vim.api.nvim_input(action.input) end
  if action.command then vim.cmd(action.command) end
  if action.lua then
    local result = assert(loadstring(action.lua))()
    if result ~= nil then table.insert(seen.actions, result) end
  end
end

local function trace_exited()
  local path = os.getenv("DICTATE_TRACE")
  local file = path and io.open(path, "r")
  if not file then return false end
  local content = file:read("*a")
  file:close()
  return content:find("\n[%d.]+ exit ") ~= nil or content:find("^[%d.]+ exit ") ~= nil
end

local function run()
  -- A start at launch came before this script: the init file kept its messages.
  seen.messages = _G.dictate_launch_messages or seen.messages
  vim.notify = function(message, level)
    table.insert(seen.messages, { message = message, level = level })
  end
  vim.cmd("runtime plugin/dictate.lua")
  dictate = require("dictate")
  dictate.setup({ program = case.program or os.getenv("DICTATE_SCRIPTED") })
  namespace = vim.api.nvim_create_namespace("dictate")
  buffer = vim.api.nvim_get_current_buf()
  if case.lines then
    vim.api.nvim_buf_set_lines(buffer, 0, -1, true, case.lines)
    vim.api.nvim_win_set_cursor(0, case.cursor
      or { #case.lines, math.max(#case.lines[#case.lines] - 1, 0) })
  end
  for _, command in ipairs(case.commands or {}) do vim.cmd(command) end
  buffer = vim.api.nvim_get_current_buf()
  baseline = view()
  vim.api.nvim_buf_attach(buffer, false, { on_lines = function() snapshot() end })
  vim.api.nvim_create_autocmd("User", { pattern = "DictateUpdate", callback = function()
    snapshot()
    sample()
  end })
  if case.start then
    vim.cmd(case.start)
  elseif case.start == nil and not case.startedAtLaunch then
    vim.cmd("DictateStart" .. (case.locale and (" " .. case.locale) or ""))
  end

  local actions, stopped, finished_at = case.actions or {}, false, nil
  local timer = vim.loop.new_timer()
  timer:start(10, 10, vim.schedule_wrap(guarded(function()
    sample()
    while actions[1] and due(actions[1]) do act(table.remove(actions, 1)) end
    if case.stopWhen and not stopped and (view() or ""):find(case.stopWhen, 1, true) then
      stopped = true
      vim.cmd("DictateStop")
    end
    local done = #actions == 0 and (not case.stopWhen or stopped) and not dictate.running()
      and (not case.waitForExit or trace_exited())
    if done and not finished_at then finished_at = now() end
    if now() > (case.timeout or 15) or (finished_at and now() - finished_at > 0.05) then
      timer:stop()
      seen.ended = done
      seen.exited = trace_exited()
      write_result()
      vim.cmd("qall!")
    end
  end)))
end

guarded(run)()
