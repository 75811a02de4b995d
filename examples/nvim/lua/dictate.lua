-- Dictation into the current buffer with dictate: the growing text shows in place (highlighted)
-- and is replaced by each newer one, settled text stays, the last text is kept when the session
-- ends, the level shows at the end of the line, and :DictateStop closes dictate's standard
-- input, which is how a session is stopped. Problems are reported in words.
local M = {}

M.config = { program = "dictate", locale = "en-US", microphone = nil }

-- What each problem code means on Linux, as a user should read it.
M.problems = {
  not_connected = "The microphone is not connected (it was unplugged, or its id names none).",
  no_microphone = "There is no default microphone.",
  language_unavailable = "There is no speech model for this language.",
  dictation_off = "Dictation is switched off on this machine.",
  microphone_denied = "Access to the microphone was not granted.",
  speech_denied = "Speech recognition is not allowed.",
  failed = "Dictation failed: the audio server refused or lost the microphone, or the speech "
    .. "model is damaged (see dictate(1), DIAGNOSTICS).",
}
M.no_audio = "No microphone was found: no audio server (PulseAudio or PipeWire) is running, "
  .. "or it has no microphone."

local namespace = vim.api.nvim_create_namespace("dictate")
vim.api.nvim_set_hl(0, "DictateGrowing", { default = true, link = "Comment" })
vim.api.nvim_set_hl(0, "DictateLevel", { default = true, link = "NonText" })

local session = nil -- the one running session

local function notify(message, level)
  vim.notify("dictate: " .. message, level or vim.log.levels.INFO)
end

local function place(mark)
  local at = vim.api.nvim_buf_get_extmark_by_id(session.buffer, namespace, mark, {})
  return at[1], at[2]
end

-- The growing text lies between the start and the end mark; it has nothing of its own yet when
-- both are at the same place.
local function write_text(text, settled)
  local buffer = session.buffer
  if not vim.api.nvim_buf_is_valid(buffer) then return end
  local start_row, start_col = place(session.start)
  local end_row, end_col = place(session.finish)
  -- Texts carry no space at either end: one goes between a text and what is before it, unless
  -- that is a line's start, a space or a line break.
  local before = start_col > 0
    and vim.api.nvim_buf_get_text(buffer, start_row, start_col - 1, start_row, start_col, {})[1]
    or ""
  local separator = (text ~= "" and before ~= "" and not before:match("%s")) and " " or ""
  local lines = vim.split(separator .. text, "\n", { plain = true })
  vim.api.nvim_buf_set_text(buffer, start_row, start_col, end_row, end_col, lines)
  end_row = start_row + #lines - 1
  end_col = (#lines == 1 and start_col or 0) + #lines[#lines]
  if settled then
    -- Kept: the next utterance starts after it, afresh.
    start_row, start_col = end_row, end_col
  end
  vim.api.nvim_buf_set_extmark(buffer, namespace, start_row, start_col, {
    id = session.start, right_gravity = false, end_row = end_row, end_col = end_col,
    hl_group = "DictateGrowing",
  })
  vim.api.nvim_buf_set_extmark(buffer, namespace, end_row, end_col, { id = session.finish })
  if session.window and vim.api.nvim_win_is_valid(session.window)
      and vim.api.nvim_win_get_buf(session.window) == buffer then
    vim.api.nvim_win_set_cursor(session.window, { end_row + 1, end_col })
  end
end

local function show_level(level)
  if not vim.api.nvim_buf_is_valid(session.buffer) then return end
  local row = place(session.finish)
  local bars = math.floor(level * 5 + 0.5)
  session.level = level
  session.level_mark = vim.api.nvim_buf_set_extmark(session.buffer, namespace, row, 0, {
    id = session.level_mark,
    virt_text = { { "🎙" .. string.rep("▮", bars) .. string.rep("▯", 5 - bars), "DictateLevel" } },
    virt_text_pos = "eol",
  })
end

local function report(problem)
  local message = M.problems[problem] or ("problem " .. problem)
  if problem == "no_microphone" then
    -- `list` tells "no microphone at all, or no audio server" ([]) from "none is the default".
    local listed = vim.fn.system({ M.config.program, "list" })
    local ok, microphones = pcall(vim.fn.json_decode, listed)
    if ok and type(microphones) == "table" and #microphones == 0 then
      message = M.no_audio
    elseif ok and type(microphones) == "table" then
      local names = {}
      for _, microphone in ipairs(microphones) do table.insert(names, microphone.name) end
      message = message .. " Choose one of: " .. table.concat(names, ", ") .. "."
    end
  end
  notify(message, vim.log.levels.WARN)
end

local function finish()
  -- The growing text at the end is kept as it stands: it is the user's last words. Only the
  -- session's marks (the highlight, the level) go.
  if vim.api.nvim_buf_is_valid(session.buffer) then
    vim.api.nvim_buf_clear_namespace(session.buffer, namespace, 0, -1)
  end
  if session.stop_timer then session.stop_timer:close() end
  session = nil
end

local function handle(line)
  local ok, event = pcall(vim.fn.json_decode, line)
  if not ok or type(event) ~= "table" then return end
  if event.type == "listening" then
    notify("listening on " .. event.microphone .. "; :DictateStop to stop")
  elseif event.type == "level" then
    show_level(event.level)
  elseif event.type == "text" then
    write_text(event.text, event.isSettled)
  elseif event.type == "problem" then
    report(event.problem)
  elseif event.type == "ended" then
    session.ended = true
    finish()
  end
end

function M.setup(options)
  M.config = vim.tbl_extend("force", M.config, options or {})
end

function M.running()
  return session ~= nil
end

-- For a status line: the last level from 0 to 1, or nil while no session runs.
function M.level()
  return session and session.level
end

function M.start(options)
  if session then
    notify("already listening", vim.log.levels.WARN)
    return
  end
  local config = vim.tbl_extend("force", M.config, options or {})
  if vim.fn.executable(config.program) ~= 1 then
    notify("cannot run " .. config.program, vim.log.levels.ERROR)
    return
  end
  local command = { config.program, "listen", config.locale }
  if config.microphone then table.insert(command, config.microphone) end
  local buffer = vim.api.nvim_get_current_buf()
  local window = vim.api.nvim_get_current_win()
  local row, col = unpack(vim.api.nvim_win_get_cursor(window))
  -- Text goes after the cursor's character, as `a` would put it, or at the start of an empty line.
  local line = vim.api.nvim_buf_get_lines(buffer, row - 1, row, true)[1]
  if #line > 0 then col = math.min(col + #vim.fn.matchstr(line:sub(col + 1), "."), #line) end
  local this = { buffer = buffer, window = window, pending = "" }
  this.start = vim.api.nvim_buf_set_extmark(buffer, namespace, row - 1, col, { right_gravity = false })
  this.finish = vim.api.nvim_buf_set_extmark(buffer, namespace, row - 1, col, {})
  session = this
  local job = vim.fn.jobstart(command, {
    on_stdout = function(_, data)
      if session ~= this then return end
      -- Lines may come cut anywhere: the last piece waits for the rest of its line.
      data[1] = this.pending .. data[1]
      this.pending = table.remove(data)
      for _, complete in ipairs(data) do
        if complete ~= "" and session == this then handle(complete) end
      end
    end,
    on_exit = function(_, status)
      if session ~= this then return end
      notify(("stopped without ending its session (exit status %d)"):format(status),
        vim.log.levels.ERROR)
      finish()
    end,
  })
  if job <= 0 then
    session = nil
    notify("cannot run " .. config.program, vim.log.levels.ERROR)
    return
  end
  this.job = job
end

-- Closing standard input is how dictate is stopped: the last words still come, then `ended`.
-- Should it not end within its promised 1.5 s (and some), it is ended for good.
function M.stop()
  if not session or session.stopping then return end
  local this = session
  this.stopping = true
  vim.fn.chanclose(this.job, "stdin")
  this.stop_timer = vim.loop.new_timer()
  this.stop_timer:start(3000, 0, vim.schedule_wrap(function()
    if session == this then vim.fn.jobstop(this.job) end
  end))
end

return M
