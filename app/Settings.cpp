#include "Settings.h"

#include "Utils.h"

namespace {

constexpr const char* SettingsKey = "quondale\\korvane";

// A string value, or empty when it cannot be read.
std::string ReadStringOrEmpty(TRegistry& registry, const std::string& name) {
  try {
    return registry.ReadString(name);
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace

void TCompileSettings::Load() { Load(DefaultUserHivePath()); }

void TCompileSettings::Load(const std::string& hivePath) {
  Registry = std::make_unique<TRegistry>(hivePath);
  // Not reported: the reads below then fail and the defaults apply, and the
  // first store tells why.
  Registry->OpenKey(SettingsKey, true);

  // An empty string counts as missing; a single space is a path like any other.
  InputFile = ReadStringOrEmpty(*Registry, "Input");
  if (InputFile.empty()) InputFile = GetExeDir() + "/example/calc.grm";

  ParserFile = ReadStringOrEmpty(*Registry, "ParseOut");
  if (ParserFile.empty()) ParserFile = GetExeDir() + "/example/parser.pas";

  // Used as stored, without a range check: only the options dialog limits it.
  try {
    NodesPerLeaf = Registry->ReadInteger("Nodes");
  } catch (const Exception&) {
    NodesPerLeaf = 2;
  }
}

void TCompileSettings::Store() {
  if (!Registry) throw Exception("The settings have not been loaded.");
  Registry->WriteString("Input", InputFile);
  Registry->WriteString("ParseOut", ParserFile);
  Registry->WriteInteger("Nodes", NodesPerLeaf);
}

void TCompileSettings::Release() {
  if (Registry) Registry->CloseKey();
  Registry.reset();
}
