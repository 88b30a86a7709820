-- Runs in headless Neovim with editors/nvim first on 'runtimepath':
--   nvim --headless -u NONE -i NONE --cmd 'set rtp^=<top>/editors/nvim' \
--        -c 'filetype plugin on' -c 'syntax on' -l? (see run-nvim.sh)
-- Checks the file type detection, the syntax groups at the places listed in
-- fixtures/expected.txt, and that the LSP set-up attaches to a grammar.
local top = vim.env.KORVANE_TOP
local failures, count = 0, 0
local function fail(msg)
  failures = failures + 1
  io.stdout:write('FAIL ' .. msg .. '\n')
end

local groupOf = {
  comment = { korvaneComment = true },
  keyword = { korvaneKeyword = true },
  token = { korvaneTokenName = true },
  production = { korvaneProduction = true },
  symbol = { korvaneSymbol = true, korvaneScanName = true },
  literal = { korvaneLiteral = true, korvaneScanText = true },
  code = { korvaneCode = true },
  operator = { korvaneOperator = true, korvaneArrow = true, korvaneScanOperator = true },
  dollar = { korvaneDollar = true },
  invalid = { korvaneError = true },
  ignored = { korvaneIgnored = true },
  scanword = { korvaneScanKeyword = true },
  rule = { korvaneRule = true },
  class = { korvaneClass = true },
}

for line in io.lines(top .. '/tests/editors/fixtures/expected.txt') do
  local file, row, col, kind = line:match('^(%S+)%s+(%d+)%s+(%d+)%s+(%S+)')
  if file then
    count = count + 1
    vim.cmd('silent edit ' .. vim.fn.fnameescape(top .. '/' .. file))
    if vim.bo.filetype ~= 'korvane' then fail(file .. ': filetype is "' .. vim.bo.filetype .. '"') end
    -- The innermost syntax item at the place (synstack() rather than
    -- synID(), whose answer headless Neovim 0.7 may take from the column
    -- asked before).
    local stack = vim.fn.synstack(tonumber(row), tonumber(col))
    local name = #stack > 0 and vim.fn.synIDattr(stack[#stack], 'name') or ''
    if not groupOf[kind][name] then
      fail(string.format('%s:%s:%s: expected %s, got "%s"', file, row, col, kind, name))
    end
  end
end

-- The LSP set-up: opening a grammar starts the configured server for it and
-- adds the buffer's commands. With korvane-lsp built (KORVANE_LSP), the
-- client attaches and :KorvaneParser shows the generated parser; otherwise a
-- server that exits at once is enough for the commands.
local server = vim.env.KORVANE_LSP
local korvane = require('korvane')
korvane.setup({ cmd = { server ~= nil and server ~= '' and server or 'true' } })
vim.cmd('silent edit ' .. vim.fn.fnameescape(top .. '/example/calc.grm'))
vim.cmd('doautocmd FileType')
local grammar = vim.api.nvim_get_current_buf()
if vim.fn.exists(':KorvaneCompile') ~= 2 or vim.fn.exists(':KorvaneParser') ~= 2 then
  fail('setup() adds no :KorvaneCompile / :KorvaneParser to a grammar buffer')
end
local root = korvane.root_dir(grammar)
if root ~= (vim.fn.fnamemodify(top, ':p'):gsub('/$', '')) then
  fail('root_dir: expected the top of the tree, got ' .. root)
end
if server ~= nil and server ~= '' then
  local attached = vim.wait(10000, function()
    for _, c in pairs(vim.lsp.buf_get_clients(grammar)) do
      if c.name == 'korvane' and c.initialized then return true end
    end
    return false
  end, 20)
  if not attached then
    fail('korvane-lsp did not attach to the grammar')
  else
    vim.cmd('KorvaneParser')
    vim.wait(10000, function() return vim.api.nvim_get_current_buf() ~= grammar end, 20)
    if vim.api.nvim_get_current_buf() == grammar then
      fail(':KorvaneParser opened no buffer')
    elseif vim.bo.filetype ~= 'pascal' or vim.fn.getline(1) ~= 'program calc;' then
      fail(':KorvaneParser shows "' .. vim.fn.getline(1) .. '" (' .. vim.bo.filetype .. ')')
    end
  end

  -- The quick fix of a left recursion, through a code action: the text
  -- becomes a loop and the error goes.
  local dir = vim.fn.tempname()
  vim.fn.mkdir(dir, 'p')
  local path = dir .. '/sum.grm'
  vim.fn.writefile({ 'tokens', "  NUMBER 'number'", "  PLUS '+'", 'grammar',
                     "  Expr -> ( Expr '+' Term | Term ) ;", '  Term -> NUMBER ;' }, path)
  vim.cmd('silent edit ' .. vim.fn.fnameescape(path))
  local sum = vim.api.nvim_get_current_buf()
  local function errors() return vim.diagnostic.get(sum, { severity = vim.diagnostic.severity.ERROR }) end
  if not vim.wait(10000, function() return #errors() > 0 end, 20) then
    fail('no error for the left recursion of Expr')
  else
    local at = { line = errors()[1].lnum, character = errors()[1].col }
    local responses = vim.lsp.buf_request_sync(sum, 'textDocument/codeAction', {
      textDocument = vim.lsp.util.make_text_document_params(sum),
      range = { start = at, ['end'] = at },
      context = { diagnostics = {} },
    }, 10000)
    local applied = false
    for _, response in pairs(responses or {}) do
      for _, action in ipairs(response.result or {}) do
        if action.title == "Remove the left recursion of 'Expr'" and action.edit and not applied then
          vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
          applied = true
        end
      end
    end
    local line = vim.api.nvim_buf_get_lines(sum, 4, 5, false)[1]
    if not applied then
      fail('no code action removes the left recursion of Expr')
    elseif line ~= "  Expr -> Term ( '+' Term )* ;" then
      fail('the code action leaves "' .. line .. '"')
    elseif not vim.wait(10000, function() return #errors() == 0 end, 20) then
      fail('the error stays after the code action: ' .. errors()[1].message)
    end
  end
end

io.stdout:write(string.format('%d places checked, %d failures\n', count, failures))
vim.cmd(failures == 0 and 'qall!' or 'cquit!')
