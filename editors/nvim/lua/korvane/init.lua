-- Korvane grammar files in Neovim's built-in LSP client.
--
--   require('korvane').setup()                       -- defaults
--   require('korvane').setup({ cmd = { '/opt/korvane/bin/korvane-lsp' } })
--   require('korvane').setup({ manual = '/opt/korvane/lib/korvane/readme.htm' })
--   require('korvane').setup({ nodes = 3 })
--
-- setup() starts (or reuses) korvane-lsp for every buffer of filetype
-- "korvane" and adds the commands :KorvaneCompile and :KorvaneParser.
local M = {}

M.config = {
  cmd = { 'korvane-lsp' },
  -- The folder that holds a grammar's project: the nearest with one of these.
  root_markers = { '.git', '.korvane' },
  -- The copy of the manual that warnings link to (a URI or a full path);
  -- nil: the one installed with the server.
  manual = nil,
  -- Node variables per generated function, for grammars without a
  -- "// korvane: nodes N" line of their own; nil: 2.
  nodes = nil,
}

-- The nearest folder above the buffer's file that holds a root marker, or
-- else the file's own folder.
function M.root_dir(bufnr)
  local name = vim.api.nvim_buf_get_name(bufnr)
  local start = name ~= '' and vim.fn.fnamemodify(name, ':p:h') or vim.fn.getcwd()
  for _, marker in ipairs(M.config.root_markers) do
    local found = vim.fn.finddir(marker, start .. ';')
    if found == '' then found = vim.fn.findfile(marker, start .. ';') end
    if found ~= '' then
      local full = vim.fn.fnamemodify(found, ':p'):gsub('/$', '')
      return vim.fn.fnamemodify(full, ':h')
    end
  end
  return start
end

local function clients_of(bufnr)
  if vim.lsp.get_clients then return vim.lsp.get_clients({ bufnr = bufnr }) end
  return vim.tbl_values(vim.lsp.buf_get_clients(bufnr))
end

local function client_for(bufnr)
  for _, client in ipairs(clients_of(bufnr)) do
    if client.name == 'korvane' then return client end
  end
  return nil
end

local started = {}  -- Neovim 0.7, which has no vim.lsp.start: client id per root

-- Starts korvane-lsp, or reuses the one running for the same folder, and
-- attaches it to the buffer; returns the client id.
function M.start(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  local config = { name = 'korvane', cmd = M.config.cmd, root_dir = M.root_dir(bufnr) }
  if M.config.manual or M.config.nodes then
    config.init_options = { manual = M.config.manual, nodes = M.config.nodes }
  end
  if vim.lsp.start then
    return vim.lsp.start(config, { bufnr = bufnr })
  end
  local id = started[config.root_dir]
  if not id or vim.lsp.client_is_stopped(id) then
    id = vim.lsp.start_client(config)
    started[config.root_dir] = id
  end
  if id then vim.lsp.buf_attach_client(bufnr, id) end
  return id
end

-- Asks the server to compile the grammar in the buffer.
function M.compile(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  local client = client_for(bufnr)
  if not client then return vim.notify('korvane-lsp is not running', vim.log.levels.WARN) end
  -- vim.lsp.buf_request: the same call in every Neovim from 0.7.
  vim.lsp.buf_request(bufnr, 'workspace/executeCommand', {
    command = 'korvane.compile',
    arguments = { vim.uri_from_bufnr(bufnr) },
  }, function(err, result)
    -- The answer: { succeeded, output, log }.
    if err then return vim.notify('Korvane: ' .. (err.message or 'compile failed'), vim.log.levels.ERROR) end
    if result and result.succeeded then
      vim.notify('Korvane: wrote ' .. result.output)
    else
      vim.notify('Korvane: the grammar does not compile\n' .. ((result and result.log) or ''), vim.log.levels.ERROR)
    end
  end)
end

-- Shows the parser generated from the buffer's grammar in a new split.
function M.show_generated_parser(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  local client = client_for(bufnr)
  if not client then return vim.notify('korvane-lsp is not running', vim.log.levels.WARN) end
  vim.lsp.buf_request(bufnr, 'korvane/generatedParser', {
    textDocument = { uri = vim.uri_from_bufnr(bufnr) },
  }, function(err, result)
    if err then return vim.notify('Korvane: ' .. (err.message or 'no parser'), vim.log.levels.ERROR) end
    -- { text } or, when the grammar has an error, { text = '', error }.
    if type(result) == 'table' and result.error then
      return vim.notify('Korvane: no parser: ' .. result.error, vim.log.levels.ERROR)
    end
    local text = type(result) == 'table' and result.text or ''
    vim.cmd('vnew')
    local out = vim.api.nvim_get_current_buf()
    vim.api.nvim_buf_set_lines(out, 0, -1, false, vim.split(text, '\n', { plain = true }))
    vim.bo[out].buftype = 'nofile'
    vim.bo[out].modifiable = false
    vim.bo[out].filetype = 'pascal'
  end)
end

function M.setup(opts)
  M.config = vim.tbl_deep_extend('force', M.config, opts or {})
  local group = vim.api.nvim_create_augroup('korvane_lsp', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'korvane',
    callback = function(args)
      M.start(args.buf)
      vim.api.nvim_buf_create_user_command(args.buf, 'KorvaneCompile', function() M.compile(args.buf) end, {})
      vim.api.nvim_buf_create_user_command(args.buf, 'KorvaneParser', function() M.show_generated_parser(args.buf) end, {})
    end,
  })
end

return M
