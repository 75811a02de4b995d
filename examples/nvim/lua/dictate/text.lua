-- How a settled text joins the text around the place it goes, and which utterances are voice
-- commands. Pure functions of strings: columns and lengths are in bytes, characters are UTF-8.
local M = {}

local SENTENCE_END = { ["."] = true, ["?"] = true, ["!"] = true, ["…"] = true, ["。"] = true,
  ["？"] = true, ["！"] = true }
local CLOSING = { ['"'] = true, ["'"] = true, [")"] = true, ["]"] = true, ["}"] = true,
  ["”"] = true, ["’"] = true, ["»"] = true }
local OPENING = { ["("] = true, ["["] = true, ["{"] = true, ["“"] = true, ["‘"] = true,
  ["«"] = true }
-- A text starting with one of these sticks to what is before it.
local STICKS_LEFT = { ["."] = true, [","] = true, [";"] = true, [":"] = true, ["?"] = true,
  ["!"] = true, [")"] = true, ["]"] = true, ["}"] = true, ["…"] = true, ["%"] = true,
  ["”"] = true, ["’"] = true, ["»"] = true }

local function first_char(s)
  return vim.fn.matchstr(s, "^.")
end

local function last_char(s)
  return vim.fn.matchstr(s, ".$")
end

local function opening_quote(before)
  local last = last_char(before)
  if last ~= '"' and last ~= "'" then return OPENING[last] or false end
  local ahead = last_char(before:sub(1, #before - 1))
  return ahead == "" or ahead:match("%s") ~= nil or OPENING[ahead] == true
end

local BRACKETS = { ["("] = true, ["["] = true, ["{"] = true }

-- True when `before` (the line up to the place) ends inside a sentence: after a word, a digit,
-- a comma or a semicolon, also behind closing quotes or brackets, or an opening bracket.
function M.mid_sentence(before)
  local trimmed = before:gsub("%s+$", "")
  local last = last_char(trimmed)
  while CLOSING[last] or BRACKETS[last] do
    -- Words in quotes that open here start a sentence of their own.
    if (last == "\"" or last == "'") and opening_quote(trimmed) then return false end
    trimmed = trimmed:sub(1, #trimmed - #last):gsub("%s+$", "")
    last = last_char(trimmed)
  end
  if last == "" or SENTENCE_END[last] then return false end
  if #last > 1 then return not OPENING[last] end -- a letter of another script
  return last:match("[%w,;]") ~= nil
end

-- The capital of the first word goes mid-sentence, unless the word is "I" or is written in
-- more capitals than its first (a name such as "NASA" or "McCoy").
local function lower_first_word(text)
  local word = text:match("^[^%s%p]+")
  if not word or word == "I" then return text end
  local head = first_char(word)
  local rest = word:sub(#head + 1)
  if vim.fn.tolower(head) == head or vim.fn.tolower(rest) ~= rest then return text end
  return vim.fn.tolower(head) .. text:sub(#head + 1)
end


-- The text to write for `text` between `before` and `after` (the rest of the line on either
-- side): one space on each side where words would otherwise touch, and the first word in
-- lower case mid-sentence. An empty text stays empty.
function M.join(before, after, text)
  if text == "" then return "" end
  if M.mid_sentence(before) then text = lower_first_word(text) end
  local head, tail = first_char(text), last_char(text)
  local left = before ~= "" and not last_char(before):match("^%s$") and not opening_quote(before)
    and not STICKS_LEFT[head] and head ~= "\n"
  local next_char = first_char(after)
  local right = next_char ~= "" and not next_char:match("^%s$") and not STICKS_LEFT[next_char]
    and not CLOSING[next_char] and tail ~= "\n" and not OPENING[tail]
  return (left and " " or "") .. text .. (right and " " or "")
end

local COMMANDS = { ["scratch that"] = "scratch", ["delete that"] = "scratch",
  ["undo that"] = "undo" }

-- "scratch" or "undo" when the whole utterance is one of the voice commands, said in any case
-- and with any marks around it; nil for any other text.
function M.command(text)
  local words = text:lower():gsub("[^%a]+", " "):gsub("^ ", ""):gsub(" $", "")
  return COMMANDS[words]
end

return M
