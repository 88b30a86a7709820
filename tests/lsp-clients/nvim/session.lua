-- Drives korvane-lsp through Neovim's built-in client (Neovim 0.7 and later):
--
--   KORVANE_LSP=build/bin/korvane-lsp KORVANE_GRAMMAR=example/calc.grm \
--     nvim --headless -u NONE -i NONE -n -c 'luafile session.lua'
--
-- Works on a scratch copy of the grammar: types a conflict into the buffer,
-- waits for the warning, asks for a definition and renames a production.
-- Quits with 0 on success, 77 when the server has not been built, 1 with a
-- message on standard error otherwise.

local server = vim.env.KORVANE_LSP
local grammar = vim.env.KORVANE_GRAMMAR
local TIMEOUT = 10000

local function say(msg)
  io.stderr:write(msg .. '\n')
end

local function quit(status)
  -- Leave no client behind: stop them and give them a moment to go.
  for _, c in pairs(vim.lsp.get_active_clients()) do
    c.stop()
  end
  vim.wait(2000, function() return #vim.lsp.get_active_clients() == 0 end, 20)
  if status == 0 then
    vim.cmd('qall!')
  else
    vim.cmd('cquit ' .. status)
  end
end

local function check(cond, msg)
  if not cond then
    error(msg, 2)
  end
end

-- The index (0-based) of the first line of buf that starts with prefix.
local function line_of(buf, prefix)
  for i, l in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    if vim.startswith(l, prefix) then
      return i - 1
    end
  end
  error('no line starts with ' .. prefix, 2)
end

-- The one answer of the one client to a request.
local function request(buf, method, params)
  local answers, err = vim.lsp.buf_request_sync(buf, method, params, TIMEOUT)
  check(answers ~= nil, method .. ': no answer: ' .. tostring(err))
  for _, a in pairs(answers) do
    check(a.err == nil and a.error == nil, method .. ': ' .. vim.inspect(a.err or a.error))
    return a.result
  end
  error(method .. ': no answer')
end

local function main()
  if not server or vim.fn.executable(server) ~= 1 then
    say('skipped: ' .. tostring(server) .. ' has not been built')
    return 77
  end
  check(grammar and vim.fn.filereadable(grammar) == 1, 'KORVANE_GRAMMAR is not readable')

  local dir = vim.fn.tempname()
  vim.fn.mkdir(dir, 'p')
  local path = dir .. '/calc.grm'
  vim.fn.writefile(vim.fn.readfile(grammar, 'b'), path, 'b')
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()

  local ready = false
  local client_id = vim.lsp.start_client({
    name = 'korvane-lsp',
    cmd = { server },
    root_dir = dir,
    flags = { debounce_text_changes = 0 },
    on_init = function() ready = true end,
  })
  check(client_id ~= nil, 'the client did not start')
  check(vim.wait(TIMEOUT, function() return ready end, 20), 'no answer to initialize')
  vim.lsp.buf_attach_client(buf, client_id)
  local client = vim.lsp.get_client_by_id(client_id)

  -- Type a conflict: a token and a production whose loop always takes the
  -- 'a' that should follow it.
  local eoi = line_of(buf, '  EOI ')
  vim.api.nvim_buf_set_lines(buf, eoi + 1, eoi + 1, false, { "  a 'a'" })
  local constant = line_of(buf, '  Constant ')
  local s_text = '  S -> ( a )* a ;'
  vim.api.nvim_buf_set_lines(buf, constant + 1, constant + 1, false, { s_text })
  local s_line = constant + 1

  local function conflicts()
    local found = {}
    for _, d in ipairs(vim.diagnostic.get(buf)) do
      local code = d.code
      if code == nil and d.user_data and d.user_data.lsp then
        code = d.user_data.lsp.code
      end
      if code == 'first-follow' then
        table.insert(found, d)
      end
    end
    return found
  end
  check(vim.wait(TIMEOUT, function() return #conflicts() > 0 end, 20),
    'no first-follow warning after typing the conflict; diagnostics: '
      .. vim.inspect(vim.diagnostic.get(buf)))
  local ff = conflicts()[1]
  check(ff.lnum == s_line and ff.col == s_text:find('(', 1, true) - 1,
    string.format('first-follow at %d:%d, expected %d:%d', ff.lnum, ff.col, s_line,
      s_text:find('(', 1, true) - 1))
  check(ff.severity == vim.diagnostic.severity.WARN, 'first-follow is not a warning')

  -- Take the conflict out again: the warning goes.
  vim.api.nvim_buf_set_lines(buf, s_line, s_line + 1, false, {})
  vim.api.nvim_buf_set_lines(buf, eoi + 1, eoi + 2, false, {})
  check(vim.wait(TIMEOUT, function() return #conflicts() == 0 end, 20),
    'the first-follow warning stayed after the conflict was removed')

  -- Definition of the Term used in Expr's right-hand side.
  local uri = vim.uri_from_bufnr(buf)
  local expr = line_of(buf, '  Expr ')
  local expr_text = vim.api.nvim_buf_get_lines(buf, expr, expr + 1, false)[1]
  local use = expr_text:find('Term', 1, true) - 1
  local result = request(buf, 'textDocument/definition', {
    textDocument = { uri = uri }, position = { line = expr, character = use },
  })
  check(result ~= nil, 'no definition of Term')
  local loc = result
  if vim.tbl_islist(result) then
    check(#result == 1, 'Term has ' .. #result .. ' definitions')
    loc = result[1]
  end
  local target_uri = loc.uri or loc.targetUri
  local range = loc.targetSelectionRange or loc.range
  local term = line_of(buf, '  Term ')
  check(target_uri == uri, 'definition in ' .. tostring(target_uri))
  check(range.start.line == term and range.start.character == 2,
    'definition of Term at ' .. vim.inspect(range.start) .. ', expected line ' .. term)

  -- Rename Factor, at one of its uses, and apply the edit to the buffer.
  local term_text = vim.api.nvim_buf_get_lines(buf, term, term + 1, false)[1]
  local pos = { line = term, character = term_text:find('Factor', 1, true) - 1 }
  local prep = request(buf, 'textDocument/prepareRename',
    { textDocument = { uri = uri }, position = pos })
  check(prep ~= nil, 'prepareRename refused a production name')
  local edit = request(buf, 'textDocument/rename',
    { textDocument = { uri = uri }, position = pos, newName = 'Operand' })
  check(edit ~= nil, 'rename gave no edit')
  vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding)

  local lines = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  local expected = {
    [term] = "  Term        -> Operand ( '*' Operand {*Apply(TIMES);*}",
    [term + 1] = "                        | '/' Operand {*Apply(DIVIDE);*}",
    [line_of(buf, '  Operand ')] = '  Operand      -> ( Constant',
  }
  for i, want in pairs(expected) do
    check(lines[i + 1] == want, string.format('line %d after rename: %q, expected %q',
      i + 1, lines[i + 1], want))
  end
  local in_grammar = false
  for i, l in ipairs(lines) do
    if l:match('^grammar') then in_grammar = true end
    if l:match('^top') then in_grammar = false end
    check(not (in_grammar and l:match('%f[%w]Factor%f[%W]')),
      string.format('line %d still names Factor: %s', i, l))
  end
  check(lines[line_of(buf, "                 | '-' ") + 1]:find("'-' Operand", 1, true),
    "the '-' Factor alternative was not renamed")

  -- The renamed grammar is still free of findings.
  vim.wait(1000, function() return false end, 50)
  check(vim.wait(TIMEOUT, function() return #vim.diagnostic.get(buf) == 0 end, 20),
    'findings after the rename: ' .. vim.inspect(vim.diagnostic.get(buf)))

  vim.fn.delete(dir, 'rf')
  say('ok: diagnostics, definition and rename through Neovim ' .. tostring(vim.version().major)
    .. '.' .. tostring(vim.version().minor))
  return 0
end

local ok, status = pcall(main)
if not ok then
  say('FAILED: ' .. tostring(status))
  status = 1
end
quit(status)
