#pragma once
// The compiler core as the programs (korvanec, the desktop program and the
// language server) see it: a compilation of a grammar file or text, its
// findings and their reports, and what an editor asks of a compilation.
// The stages behind it (the readers, the plan, the writer) are not theirs
// to call.
#include "Analysed.h"          // a compilation as the programs hold and read it
#include "Compile.h"           // Compile: grammar file in, parser source out
#include "Diagnostic.h"        // findings as values
#include "DiagnosticFormat.h"  // their reports as text, JSON and SARIF
#include "Diagram.h"           // railroad diagrams
#include "Directives.h"        // the bounds of the node variables per function
#include "Exception.h"         // what a failure raises
#include "Interpreter.h"       // trying the generated parser on tokens
#include "JsonText.h"          // JSON written as text, as the JSON library writes it
#include "LanguageServices.h"  // hover, definitions, completions, outline, ...
#include "Manual.h"            // the user's manual and the links into it
#include "Memory.h"            // the heap of a program that runs one compilation
#include "Paths.h"             // paths as text, file:// URIs
#include "Source.h"            // the grammar text, its lines and columns
#include "Stack.h"             // running the core on a thread with a large stack
#include "System.h"            // arguments, standard streams, console, environment
#include "TextFile.h"          // reading and writing files
#include "TryReport.h"         // the report of a try: the tree as text and JSON
#include "TryText.h"           // a try's input read as the generated parser reads it
#include "Warnings.h"          // the warnings and their names
