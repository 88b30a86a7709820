" Korvane grammar files
autocmd BufNewFile,BufRead *.grm setfiletype korvane
