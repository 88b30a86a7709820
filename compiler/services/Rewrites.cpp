// The rewrites that remove a conflict or an error of the grammar checks.
#include "Rewrites.h"

#include "Compilation.h"

void ConflictFixes(const TCompilation&, const TDiagnostic&, std::vector<TFix>&, std::vector<std::string>*) {}
