#pragma once
// A fresh, empty XDG_CONFIG_HOME for each test, removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Keeps an environment variable as it was before the test.
class SavedEnv {
public:
  explicit SavedEnv(const char* name) : Name(name) {
    if (const char* value = std::getenv(name)) Value = value;
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;
  ~SavedEnv() {
    if (Value)
      setenv(Name.c_str(), Value->c_str(), 1);
    else
      unsetenv(Name.c_str());
  }

private:
  std::string Name;
  std::optional<std::string> Value;
};

class HiveTest : public ::testing::Test {
public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Root = pattern;
    // Not there yet: the first write creates it.
    ConfigHome = Root + "/config";
    setenv("XDG_CONFIG_HOME", ConfigHome.c_str(), 1);
    Folder = ConfigHome + "/korvane";
    HivePath = Folder + "/user.reg";
  }

  void TearDown() override {
    std::error_code ignored;
    // Give back what a test took away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(Root, ignored);
  }

  void WriteHive(const std::string& bytes) const {
    std::filesystem::create_directories(Folder);
    std::ofstream(HivePath, std::ios::binary) << bytes;
  }

  std::string ReadHive() const {
    std::ifstream in(HivePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the hive's folder, to see that no temporary file stays behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ignored))
      names.push_back(entry.path().filename().string());
    return names;
  }

  SavedEnv SavedConfigHome{"XDG_CONFIG_HOME"};
  std::string Root;
  std::string ConfigHome;
  std::string Folder;
  std::string HivePath;
};

// A hive holding body under the settings key.
inline std::string SettingsHive(const std::string& body) {
  return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\quondale\\korvane]\n" + body;
}

// Names the cases of a table by their Name field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.Name;
}
