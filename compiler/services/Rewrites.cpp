// The rewrites that remove a conflict or an error of the grammar checks.
#include "Rewrites.h"

#include "Compilation.h"

void ConflictFixes(const TCompilation&, const TDiagnostic&, std::vector<TFix>&, std::vector<std::string>*) {}

std::vector<std::string> FixesNotOffered(const TCompilation& compilation, const TDiagnostic& finding) {
  std::vector<TFix> fixes;
  std::vector<std::string> whyNot;
  if (compilation.Grammar && compilation.Source && finding.HasRange) ConflictFixes(compilation, finding, fixes, &whyNot);
  return whyNot;
}
