" Vim syntax file
" Language: Korvane grammar (*.grm)
if exists('b:current_syntax')
  finish
endif

syn sync fromstart

" A comment is a whole line whose first non-blank characters are //.
syn match korvaneComment /^\s*\/\/.*$/ contains=@Spell
" A literal stays on one line; an unclosed one is an error.
syn match korvaneLiteral /'[^'\n]*'/
syn match korvaneError /'[^'\n]*$/
" Code blocks run from {* to the first *}, over any number of lines.
syn region korvaneCode matchgroup=korvaneCodeDelimiter start=/{\*/ end=/\*}/ contains=@NoSpell

syn match korvaneArrow /->/ contained
syn match korvaneOperator /[|?*+()]/ contained
syn match korvaneTerminator /;/ contained
syn match korvaneDollar /\$/ contained

" Names are letters only; the section keywords ignore letter case.
syn match korvaneKeyword /\c\%(\a\)\@<!\%(tokens\|grammar\|top\|middle\|bottom\)\a\@!/

" Every name in the tokens section names a token.
syn match korvaneTokenName /\a\+/ contained

" (defined after the token names, which it must win over at 'scanner')
" The scanner section, from the word 'scanner' (not a token: no literal
" follows it) to 'grammar': quoted texts and classes with their escapes,
" the section's keywords, the rules' names and the names they use.
syn match korvaneScanName /\h\w*/ contained
syn match korvaneRule /\h\w*\ze\s*=/ contained
syn match korvaneScanKeyword /\C\<\%(skip\|nested\|block\|ignorecase\|any\|end\)\>/ contained
syn match korvaneScanText /'\%([^'\\\n]\|\\.\)*'/ contained
syn match korvaneScanError /'\%([^'\\\n]\|\\.\)*\\\=$/ contained
syn match korvaneClass /\[\%([^]\\\n]\|\\.\)*\]/ contained
syn match korvaneClass /\\p{[A-Za-z&]*}/ contained
syn match korvaneScanOperator /=\|{\d\+\%(,\d\+\)\=}/ contained
syn region korvaneScanner matchgroup=korvaneKeyword
      \ start=/\c^\s*\zsscanner\w\@!\%(\s*'\)\@!/
      \ end=/\c\w\@<!\zegrammar\w\@!/
      \ contained
      \ contains=korvaneComment,korvaneScanText,korvaneScanError,korvaneClass,korvaneScanName,korvaneRule,korvaneScanKeyword,korvaneOperator,korvaneScanOperator,korvaneTerminator

syn region korvaneTokens matchgroup=korvaneKeyword
      \ start=/\c\%(\a\)\@<!tokens\a\@!/
      \ end=/\c\%(\a\)\@<!\ze\%(grammar\|top\|middle\|bottom\)\a\@!/
      \ contains=korvaneComment,korvaneLiteral,korvaneError,korvaneCode,korvaneTokenName,korvaneOperator,korvaneTerminator,korvaneDollar,korvaneScanner

" In the grammar section, the name before -> is the production it defines.
syn match korvaneSymbol /\a\+/ contained
" (defined last: of two matches at one place the last defined wins)
syn match korvaneProduction /\a\+\ze\_s*->/ contained
syn region korvaneGrammar matchgroup=korvaneKeyword
      \ start=/\c\%(\a\)\@<!grammar\a\@!/
      \ end=/\c\%(\a\)\@<!\ze\%(tokens\|top\|middle\|bottom\)\a\@!/
      \ contains=korvaneComment,korvaneLiteral,korvaneError,korvaneCode,korvaneSymbol,korvaneProduction,korvaneArrow,korvaneOperator,korvaneTerminator,korvaneDollar

" Nothing after a byte 26 (Ctrl+Z) is read.
syn region korvaneIgnored start=/\%x1a/ end=/\%$/ containedin=ALL

hi def link korvaneIgnored Comment
hi def link korvaneComment Comment
hi def link korvaneLiteral String
hi def link korvaneError Error
hi def link korvaneCode PreProc
hi def link korvaneCodeDelimiter Delimiter
hi def link korvaneKeyword Keyword
hi def link korvaneTokenName Constant
hi def link korvaneProduction Function
hi def link korvaneSymbol Identifier
hi def link korvaneArrow Operator
hi def link korvaneOperator Operator
hi def link korvaneTerminator Delimiter
hi def link korvaneDollar Special
hi def link korvaneScanner Normal
hi def link korvaneScanName Identifier
hi def link korvaneRule Function
hi def link korvaneScanKeyword Statement
hi def link korvaneScanText String
hi def link korvaneScanError Error
hi def link korvaneClass Special
hi def link korvaneScanOperator Operator

let b:current_syntax = 'korvane'
