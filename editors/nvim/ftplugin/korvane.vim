" Korvane grammar files: comments are whole lines starting with //.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=//\ %s comments=:// iskeyword=a-z,A-Z
let b:undo_ftplugin = 'setlocal commentstring< comments< iskeyword<'
