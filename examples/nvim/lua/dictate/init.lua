-- Dictation into a buffer with dictate: the growing text shown as virtual text at an extmark
-- that moves with the user's edits, each settled text written there as one undo step.
local text = require("dictate.text")
local choices = require("dictate.choices")

local M = {}

-- A built tree keeps the programs in bin/ beside the plugin's folder; elsewhere they are found
-- on PATH.
local root = vim.fn.fnamemodify(debug.getinfo(1, "S").source:sub(2), ":p:h:h:h")
local function program_named(name)
  local built = root .. "/../bin/" .. name
  return vim.fn.executable(built) == 1 and vim.fn.fnamemodify(built, ":p") or name
end

M.config = {
  program = program_named("dictate"),
  models_program = program_named("dictate-models"),
  locale = "en-US",
  microphone = nil,
}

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

-- Inline virtual text came with Neovim 0.10; before it the growing text shows at the line's end.
local inline = vim.fn.has("nvim-0.10") == 1
-- How long a stop may take before dictate is ended for good: its promised 1.5 s, and some.
local STOP_LIMIT_MS = 3000

local namespace = vim.api.nvim_create_namespace("dictate")
vim.api.nvim_set_hl(0, "DictateGrowing", { default = true, link = "Comment" })
vim.api.nvim_set_hl(0, "DictateLevel", { default = true, link = "NonText" })

local session = nil -- the one running session
local queued = nil -- the options of a start waiting for a stop under way to end

local function notify(message, level)
  vim.notify("dictate: " .. message, level or vim.log.levels.INFO)
end

-- A user's handler that fails is reported and never stops the session.
local function changed()
  local ok, problem = pcall(vim.api.nvim_exec_autocmds, "User",
    { pattern = "DictateUpdate", modeline = false })
  if not ok then notify("a DictateUpdate handler failed: " .. problem, vim.log.levels.ERROR) end
  pcall(vim.cmd, "redrawstatus")
end

local function usable(this)
  return vim.api.nvim_buf_is_loaded(this.buffer)
end

local function place(this, mark)
  local at = vim.api.nvim_buf_get_extmark_by_id(this.buffer, namespace, mark, {})
  return at[1], at[2]
end

local function line_at(buffer, row)
  return vim.api.nvim_buf_get_lines(buffer, row, row + 1, true)[1]
end

local function insert_mode()
  local mode = vim.api.nvim_get_mode().mode
  return mode:sub(1, 1) == "i" or mode:sub(1, 1) == "R"
end

-- Where a cursor at {row (1-based), col} puts the words: at the cursor, or after the last
-- character of the line when the cursor sits on it outside insert mode (where `A` appends).
local function point_for(buffer, row, col, typing)
  row = math.max(row, 1)
  local line = line_at(buffer, row - 1)
  col = math.min(col, #line)
  if not typing and col < #line then
    local under = vim.fn.matchstr(line:sub(col + 1), "^.")
    if col + #under == #line then col = #line end
  end
  return row - 1, col
end

-- The window in which the user types into this session's buffer, or nil; asked before
-- nvim_buf_call, which may make another window current for a while.
local function typing_into(this)
  if insert_mode() and vim.api.nvim_get_current_buf() == this.buffer then
    return vim.api.nvim_get_current_win()
  end
end

-- Each window on the buffer, with its cursor tracked by an extmark and whether it sits at the
-- end of the dictated text, which it then follows.
local function hold_cursors(this, typing)
  local held = {}
  local row, col = place(this, this.point)
  for _, window in ipairs(vim.fn.win_findbuf(this.buffer)) do
    local cursor = vim.api.nvim_win_get_cursor(window)
    local at_row, at_col = point_for(this.buffer, cursor[1], cursor[2], window == typing)
    table.insert(held, {
      window = window,
      follows = at_row == row and at_col == col,
      mark = vim.api.nvim_buf_set_extmark(this.buffer, namespace, cursor[1] - 1, cursor[2],
        { right_gravity = true }),
    })
  end
  return held
end

local function release_cursors(this, held)
  for _, cursor in ipairs(held) do
    if vim.api.nvim_win_is_valid(cursor.window)
        and vim.api.nvim_win_get_buf(cursor.window) == this.buffer then
      local row, col = place(this, cursor.follows and this.point or cursor.mark)
      pcall(vim.api.nvim_win_set_cursor, cursor.window, { row + 1, col })
    end
    vim.api.nvim_buf_del_extmark(this.buffer, namespace, cursor.mark)
  end
end

-- Setting 'undolevels' closes the undo block: what comes next is a step of its own. In insert
-- mode the user's next keys would still join the block, so they get one of their own.
local function break_undo()
  vim.o.undolevels = vim.o.undolevels
end

local function break_undo_after(typing)
  break_undo()
  if typing then vim.api.nvim_feedkeys("\7u", "ni", false) end
end


-- Lines longer than 'textwidth' among the rows an utterance covers are formatted with `gw`, as
-- typing them would have (comment leaders kept), when 'formatoptions' wraps text or comments.
local function format_utterance(this, mark)
  local width = vim.bo[this.buffer].textwidth
  if width <= 0 or not vim.bo[this.buffer].formatoptions:find("[tc]") then return end
  local row = vim.api.nvim_buf_get_extmark_by_id(this.buffer, namespace, mark, {})[1]
  while true do
    local details = vim.api.nvim_buf_get_extmark_by_id(this.buffer, namespace, mark,
      { details = true })
    if row > details[3].end_row then break end
    if vim.fn.strdisplaywidth(line_at(this.buffer, row)) > width then
      vim.cmd(("silent keepjumps keepmarks %dnormal! gww"):format(row + 1))
    end
    row = row + 1
  end
end

-- Writes a settled text at the place, joined to the text around it, as one undo step. The
-- place moves past what was written; the utterance is remembered for "scratch that".
local function write_settled(this, words)
  local row, col = place(this, this.point)
  local line = line_at(this.buffer, row)
  local joined = text.join(line:sub(1, col), line:sub(col + 1), words)
  if joined == "" then return end
  local lines = vim.split(joined, "\n", { plain = true })
  local typing = typing_into(this)
  vim.api.nvim_buf_call(this.buffer, function()
    local held = hold_cursors(this, typing)
    break_undo()
    vim.api.nvim_buf_set_text(this.buffer, row, col, row, col, lines)
    local end_row = row + #lines - 1
    local end_col = (#lines == 1 and col or 0) + #lines[#lines]
    local utterance = vim.api.nvim_buf_set_extmark(this.buffer, namespace, row, col, {
      end_row = end_row, end_col = end_col, right_gravity = true, end_right_gravity = false,
    })
    vim.api.nvim_buf_set_extmark(this.buffer, namespace, end_row, end_col,
      { id = this.point, right_gravity = true })
    pcall(format_utterance, this, utterance)
    table.insert(this.utterances, { mark = utterance, change = vim.fn.changenr() })
    break_undo_after(typing)
    release_cursors(this, held)
  end)
end

-- The last utterance goes: undone when nothing changed since, else its text deleted as a
-- change of its own. Either way one `u` brings it back.
local function scratch(this)
  local last = table.remove(this.utterances)
  if not last then return notify("nothing dictated to scratch", vim.log.levels.WARN) end
  local typing = typing_into(this)
  vim.api.nvim_buf_call(this.buffer, function()
    local held = hold_cursors(this, typing)
    if vim.fn.changenr() == last.change then
      vim.cmd("silent undo")
    else
      local at = vim.api.nvim_buf_get_extmark_by_id(this.buffer, namespace, last.mark,
        { details = true })
      break_undo()
      vim.api.nvim_buf_set_text(this.buffer, at[1], at[2], at[3].end_row, at[3].end_col, {})
      break_undo_after(typing)
    end
    vim.api.nvim_buf_del_extmark(this.buffer, namespace, last.mark)
    release_cursors(this, held)
  end)
end

local function undo(this)
  local typing = typing_into(this)
  vim.api.nvim_buf_call(this.buffer, function()
    local held = hold_cursors(this, typing)
    vim.cmd("silent undo")
    release_cursors(this, held)
  end)
end

-- The growing text as it would be written, and the level, shown at the place: inline where
-- Neovim can, else at the line's end, with any further lines of it below.
local function render(this)
  if not usable(this) then return end
  local row, col = place(this, this.point)
  local level = nil
  if this.level then
    local bars = math.floor(this.level * 5 + 0.5)
    level = { "🎙" .. string.rep("▮", bars) .. string.rep("▯", 5 - bars), "DictateLevel" }
  end
  local lines = {}
  if this.growing then
    local line = line_at(this.buffer, row)
    local shown = text.join(line:sub(1, col), line:sub(col + 1), this.growing)
    lines = vim.split(shown, "\n", { plain = true })
  end
  local virt_lines = {}
  for index = 2, #lines do table.insert(virt_lines, { { lines[index], "DictateGrowing" } }) end
  local growing = #lines > 0 and { lines[1], "DictateGrowing" } or nil
  local at_end = {}
  if growing and not inline then table.insert(at_end, growing) end
  if level then
    if #at_end > 0 then table.insert(at_end, { " ", "DictateLevel" }) end
    table.insert(at_end, level)
  end
  if inline then
    if growing or #virt_lines > 0 then
      this.growing_mark = vim.api.nvim_buf_set_extmark(this.buffer, namespace, row, col, {
        id = this.growing_mark, virt_text = { growing }, virt_text_pos = "inline",
        virt_lines = #virt_lines > 0 and virt_lines or nil, right_gravity = true,
      })
    elseif this.growing_mark then
      vim.api.nvim_buf_del_extmark(this.buffer, namespace, this.growing_mark)
      this.growing_mark = nil
    end
  end
  if #at_end > 0 or #virt_lines > 0 then
    this.level_mark = vim.api.nvim_buf_set_extmark(this.buffer, namespace, row, 0, {
      id = this.level_mark, virt_text = #at_end > 0 and at_end or nil, virt_text_pos = "eol",
      virt_lines = (not inline and #virt_lines > 0) and virt_lines or nil,
    })
  elseif this.level_mark then
    vim.api.nvim_buf_del_extmark(this.buffer, namespace, this.level_mark)
    this.level_mark = nil
  end
end

local function report(this, problem)
  local message = M.problems[problem] or ("dictate reported a problem it names " .. problem .. ".")
  if problem == "no_microphone" then
    -- `list` tells "no microphone at all, or no audio server" ([]) from "none is the default".
    local microphones = choices.microphones(this.program)
    if microphones and #microphones == 0 then
      message = M.no_audio
    elseif microphones then
      local names = {}
      for _, microphone in ipairs(microphones) do table.insert(names, microphone.name) end
      message = message .. " Choose one of: " .. table.concat(names, ", ") .. "."
    end
  elseif problem == "not_connected" and this.chosen_microphone then
    message = message .. " :DictateMicrophone chooses another."
  end
  notify(message, vim.log.levels.WARN)
end

local function finish(this)
  if session ~= this then return end
  -- A growing text still shown at the end is kept as it stands: it is the user's last words.
  if this.growing and usable(this) and vim.bo[this.buffer].modifiable then
    local words = this.growing
    this.growing = nil
    pcall(write_settled, this, words)
  end
  if usable(this) then vim.api.nvim_buf_clear_namespace(this.buffer, namespace, 0, -1) end
  if this.stop_timer then this.stop_timer:close() end
  pcall(vim.api.nvim_del_augroup_by_id, this.group)
  session = nil
  changed()
  if queued then
    local options = queued
    queued = nil
    M.start(options)
  end
end

local function settle(this, words)
  this.growing = nil
  local command = text.command(words)
  if command == "scratch" then
    scratch(this)
  elseif command == "undo" then
    undo(this)
  elseif not vim.bo[this.buffer].modifiable then
    notify("the buffer can no longer be modified; the words are dropped: " .. words,
      vim.log.levels.WARN)
  else
    -- Where the buffer cannot take them now (the command-line window, say), the user still
    -- reads the words.
    local ok, problem = pcall(write_settled, this, words)
    if not ok then
      notify(("cannot write the words (%s): %s"):format(problem, words), vim.log.levels.ERROR)
    end
  end
end

local function handle(this, line)
  local ok, event = pcall(vim.fn.json_decode, line)
  if not ok or type(event) ~= "table" then return end
  if event.type == "ended" then return finish(this) end
  if event.type == "problem" then return report(this, event.problem) end
  if event.type == "listening" then
    this.microphone_name = event.microphone
    notify("listening on " .. event.microphone .. "; :DictateStop to stop")
  end
  if not usable(this) then return end
  if event.type == "level" then
    this.level = event.level
  elseif event.type == "text" and event.isSettled then
    settle(this, event.text)
  elseif event.type == "text" then
    this.growing = event.text ~= "" and event.text or nil
  end
  render(this)
  changed()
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

-- The running session as plain values, or nil: its buffer, locale, microphone, level, the
-- place its words go ({row, col}, 0-based, bytes), the growing text as it would be written
-- there, whether it is stopping, and the process id of dictate.
function M.status()
  if not session then return nil end
  local this = session
  local at, growing = nil, nil
  if usable(this) then
    local row, col = place(this, this.point)
    at = { row, col }
    if this.growing then
      local line = line_at(this.buffer, row)
      growing = text.join(line:sub(1, col), line:sub(col + 1), this.growing)
    end
  end
  return { buffer = this.buffer, locale = this.locale, microphone = this.microphone_name,
    level = this.level, at = at, growing = growing, stopping = this.stopping == true,
    pid = this.job and vim.fn.jobpid(this.job) or nil }
end

-- A status-line component: empty while no session runs.
function M.statusline()
  if not session then return "" end
  if session.stopping then return "🎙 stopping" end
  local bars = math.floor((session.level or 0) * 5 + 0.5)
  return ("🎙 %s %s%s"):format(session.locale, string.rep("▮", bars), string.rep("▯", 5 - bars))
end

-- Why dictation cannot go into this buffer, or nil.
local function refusal(buffer)
  if vim.bo[buffer].buftype == "terminal" then return "cannot dictate into a terminal" end
  if not vim.bo[buffer].modifiable then
    return "cannot dictate into this buffer: it cannot be modified ('modifiable' is off)"
  end
end

local function buffer_name(buffer)
  local name = vim.api.nvim_buf_get_name(buffer)
  return name == "" and ("buffer " .. buffer) or vim.fn.fnamemodify(name, ":~:.")
end

function M.start(options)
  options = options or {}
  if session and session.stopping then
    queued = options -- started once the session stopping has ended
    return
  end
  if session then
    notify("already dictating into " .. buffer_name(session.buffer) .. "; :DictateStop stops",
      vim.log.levels.WARN)
    return
  end
  local config = vim.tbl_extend("force", M.config, options.config or {})
  local buffer = vim.api.nvim_get_current_buf()
  local refused = refusal(buffer)
  if refused then return notify(refused, vim.log.levels.ERROR) end
  if vim.fn.executable(config.program) ~= 1 then
    return notify("cannot run " .. config.program, vim.log.levels.ERROR)
  end
  local chosen = choices.load()
  local locale = options.locale or chosen.locale or config.locale
  local microphone = options.microphone or chosen.microphone or config.microphone
  local command = { config.program, "listen", locale }
  if microphone then table.insert(command, microphone) end

  local window = vim.api.nvim_get_current_win()
  local cursor = vim.api.nvim_win_get_cursor(window)
  local row, col = point_for(buffer, cursor[1], cursor[2], insert_mode())
  local this = { buffer = buffer, pending = "", utterances = {}, locale = locale,
    program = config.program, chosen_microphone = microphone }
  this.point = vim.api.nvim_buf_set_extmark(buffer, namespace, row, col, { right_gravity = true })
  this.group = vim.api.nvim_create_augroup("DictateSession", { clear = true })
  -- Leaving the buffer (no window shows it any more), unloading or wiping it stops the session.
  vim.api.nvim_create_autocmd({ "BufHidden", "BufUnload", "BufDelete", "BufWipeout" }, {
    group = this.group, buffer = buffer, callback = function() M.stop() end,
  })
  vim.api.nvim_create_autocmd("VimLeavePre", { group = this.group, callback = function() M.stop() end })
  session = this
  local job = vim.fn.jobstart(command, {
    on_stdout = function(_, data)
      if session ~= this then return end
      -- Lines may come cut anywhere: the last piece waits for the rest of its line.
      data[1] = this.pending .. data[1]
      this.pending = table.remove(data)
      for _, complete in ipairs(data) do
        if complete ~= "" and session == this then handle(this, complete) end
      end
    end,
    on_exit = function(_, status)
      if session ~= this then return end
      if this.stopping then
        notify(("ended without its last words within %d s of the stop"):format(STOP_LIMIT_MS / 1000),
          vim.log.levels.WARN)
      else
        notify(("stopped without ending its session (exit status %d)"):format(status),
          vim.log.levels.ERROR)
      end
      finish(this)
    end,
  })
  if job <= 0 then
    session = nil
    pcall(vim.api.nvim_del_augroup_by_id, this.group)
    vim.api.nvim_buf_del_extmark(buffer, namespace, this.point)
    return notify("cannot run " .. config.program, vim.log.levels.ERROR)
  end
  this.job = job
  changed()
end

-- Closing standard input is how dictate is stopped: the last words still come, then `ended`.
-- Should it not end within its promised 1.5 s (and some), it is ended for good.
function M.stop()
  queued = nil
  if not session or session.stopping then return end
  local this = session
  this.stopping = true
  vim.fn.chanclose(this.job, "stdin")
  this.stop_timer = vim.loop.new_timer()
  this.stop_timer:start(STOP_LIMIT_MS, 0, vim.schedule_wrap(function()
    if session == this then vim.fn.jobstop(this.job) end
  end))
  changed()
end

function M.toggle(options)
  if session and not session.stopping then return M.stop() end
  if queued then queued = nil return end
  M.start(options)
end

-- :DictateStart's arguments: a locale and a microphone id, or either alone (an argument that
-- `dictate list` knows as a microphone is one).
function M.parse_arguments(arguments)
  if #arguments >= 2 then return { locale = arguments[1], microphone = arguments[2] } end
  if #arguments == 0 then return {} end
  local microphones = choices.microphones(M.config.program) or {}
  for _, microphone in ipairs(microphones) do
    if microphone.id == arguments[1] then return { microphone = arguments[1] } end
  end
  return { locale = arguments[1] }
end

function M.choose_microphone()
  choices.pick_microphone(M.config, notify, function(chosen)
    notify("dictating with " .. (chosen.microphone_name or "the default microphone")
      .. " from the next start")
  end)
end

function M.choose_language()
  choices.pick_language(M.config, notify, function(chosen)
    notify("dictating in " .. chosen.locale .. " from the next start")
  end)
end

-- Completion for :DictateStart: locales first, then microphone ids.
function M.complete(lead, line)
  local count = #vim.split(vim.trim(line), "%s+") - (lead == "" and 0 or 1)
  local candidates = {}
  if count <= 1 then candidates = choices.folder_locales() end
  if count <= 2 then
    for _, microphone in ipairs(choices.microphones(M.config.program) or {}) do
      table.insert(candidates, microphone.id)
    end
  end
  return vim.tbl_filter(function(candidate) return candidate:sub(1, #lead) == lead end, candidates)
end

return M
