// A rewrite is offered only when the grammar it leaves, analysed again, has
// lost what it fixes and gained nothing: the rewrites keep the language by
// their construction, and this check keeps the parser's findings.
#include <set>

#include "Compilation.h"
#include "Rewrites.h"
#include "Source.h"

namespace {

// The warnings by what they say, each as often as it is reported.
std::multiset<std::pair<std::size_t, std::string>> Warnings(const TDiagnostics& findings) {
  std::multiset<std::pair<std::size_t, std::string>> warnings;
  for (const TDiagnostic& d : findings)
    if (d.Severity == TSeverity::Warning && d.Warning)
      warnings.emplace(static_cast<std::size_t>(*d.Warning), d.Message());
  return warnings;
}

std::multiset<std::string> Errors(const TDiagnostics& findings) {
  std::multiset<std::string> errors;
  for (const TDiagnostic& d : findings)
    if (d.Severity == TSeverity::Error) errors.insert(d.Message());
  return errors;
}

}  // namespace

bool KeepsFindings(const TCompilation& before, const std::vector<TTextEdit>& edits, const TDiagnostic* target,
                   TFixKind kind, std::string& why) {
  std::optional<std::string> text = Edited(before.Source->Bytes(), edits);
  if (!text) {
    why = "its edits overlap or fall outside the text";
    return false;
  }
  const std::unique_ptr<TCompilation> after = AnalyseText(std::move(*text), before.Options);
  const bool fixesError = target && target->Severity == TSeverity::Error;
  const std::multiset<std::string> errorsBefore = Errors(before.Diagnostics);
  for (const std::string& error : Errors(after->Diagnostics)) {
    if (fixesError && error == target->Message()) {
      why = "the error would stay";
      return false;
    }
    // Fixing one error of the checks may show the next one they meet.
    if (!errorsBefore.contains(error) && !fixesError) {
      why = "it would bring the error \"" + error + "\"";
      return false;
    }
  }
  // While the checks fail, the analysis knows only part of the parser: the
  // fix of an error may show what the rest of it departs from.
  if (fixesError) return true;
  // Every warning the new text has, the old one had: the same words.
  std::multiset<std::pair<std::size_t, std::string>> was = Warnings(before.Diagnostics);
  std::size_t targetWas = 0, targetIs = 0;
  const auto isTarget = [&](std::size_t w) {
    return target && target->Severity == TSeverity::Warning && target->Warning &&
           static_cast<std::size_t>(*target->Warning) == w;
  };
  for (const auto& warning : was) targetWas += isTarget(warning.first);
  for (const auto& warning : Warnings(after->Diagnostics)) {
    targetIs += isTarget(warning.first);
    if (const auto it = was.find(warning); it != was.end()) {
      was.erase(it);
      continue;
    }
    // Inlining the one call of a production leaves it unused, as asked.
    if (kind == TFixKind::Inline && warning.first == static_cast<std::size_t>(TWarning::Unreachable)) continue;
    why = "it would bring the warning \"" + warning.second + "\" [-W" + std::string(WarningNames[warning.first]) + "]";
    return false;
  }
  if (target && targetIs >= targetWas) {
    why = "the parser would still depart from the grammar there [-W" + std::string(target->Option()) + "]";
    return false;
  }
  return true;
}

void KeepVerified(const TCompilation& compilation, const TDiagnostic* target, std::vector<TFix>& fixes,
                  std::vector<std::string>* whyNot) {
  std::vector<TFix> kept;
  for (TFix& fix : fixes) {
    std::string why;
    if (KeepsFindings(compilation, fix.Edits, target, fix.Kind, why))
      kept.push_back(std::move(fix));
    else if (whyNot)
      whyNot->push_back("\"" + fix.Title + "\" is not offered: " + why);
  }
  fixes = std::move(kept);
}
