/*
 * Checks how the folders for the log and the documents are chosen: a list of candidates in order
 * of preference, then the first one that can be used, or "" when none can. The fixture points the
 * settings and the XDG folders into a temporary folder, and the tests then block one candidate
 * after another to push the choice down the list. Environment and current folder belong to the
 * whole process, so the fixture saves both and puts them back.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/settings.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// A path below a regular file can never be created: unwritable for any user,
// root included, without needing a read-only mount.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // Variables that were unset are not saved, which is how TearDown knows to leave them unset.
    for (const char* k : kKeys) {
      if (const char* v = getenv(k)) saved_.emplace_back(k, v);
      unsetenv(k);
    }
    // Names a file that does not exist, so that no settings file of the machine running the tests
    // has a say.
    setenv("ORVO_SETTINGS", (dir_.path() / "ausente.json").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    settings::Reload();
    // Its parent "arquivo" is a regular file, so creating this folder fails.
    blocked_ = dir_.Write("arquivo", "") / "pasta";
  }
  void TearDown() override {
    // Leaves the temporary folder before dir_ is destroyed, since a test may have made a folder
    // inside it the current one.
    fs::current_path(old_cwd_);
    // Clears every key before restoring, or a variable that a test set and that was unset before
    // would leak into later tests.
    for (const char* k : kKeys) unsetenv(k);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    settings::Reload();
  }

  // A test that sets another variable has to add it here, or its value outlives the test.
  static constexpr const char* kKeys[] = {"ORVO_SETTINGS", "ORVO_LOG_DIR",   "ORVO_DOCS_DIR",
                                          "ORVO_DATA_DIR", "XDG_STATE_HOME", "XDG_DATA_HOME"};
  testing::TempDir dir_;
  fs::path blocked_;
  fs::path old_cwd_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(FoldersTest, CanWriteInProbesWithoutLeavingAnything) {
  EXPECT_TRUE(CanWriteIn(dir_.path()));
  EXPECT_TRUE(CanWriteIn(dir_.path() / "ainda" / "nao" / "existe"));
  // The probe answers for a path three levels deep that does not exist, and must not leave even
  // the first level behind.
  EXPECT_FALSE(fs::exists(dir_.path() / "ainda"));
  EXPECT_FALSE(CanWriteIn(blocked_));
  EXPECT_FALSE(CanWriteIn(dir_.path() / "arquivo"));  // a file is no folder
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"arquivo"});
}

TEST_F(FoldersTest, LogGoesToTheSettingElseTheCurrentFolderElseTheStateFolder) {
  const fs::path cwd = dir_.path() / "cwd";
  fs::create_directories(cwd);
  fs::current_path(cwd);
  EXPECT_EQ(LogFolderCandidates(),
            (std::vector<std::string>{cwd.string(), (dir_.path() / "state" / "native.app.orvo").string()}));
  EXPECT_EQ(LogFolder(), cwd.string());

  // A log file that cannot be opened (here a folder in its place) moves the log on.
  fs::create_directory(cwd / kLogFileName);
  EXPECT_EQ(LogFolder(), (dir_.path() / "state" / "native.app.orvo").string());

  // Nothing writable: an empty answer.
  setenv("XDG_STATE_HOME", blocked_.c_str(), 1);
  EXPECT_EQ(LogFolder(), "");

  // The setting is the only candidate, even when it cannot be written.
  setenv("ORVO_LOG_DIR", (dir_.path() / "logs").c_str(), 1);
  // No Reload is needed after changing this variable, unlike a change of the settings file in the
  // next test.
  EXPECT_EQ(LogFolderCandidates(), std::vector<std::string>{(dir_.path() / "logs").string()});
  EXPECT_EQ(LogFolder(), (dir_.path() / "logs").string());
  setenv("ORVO_LOG_DIR", blocked_.c_str(), 1);
  EXPECT_EQ(LogFolder(), "");
}

TEST_F(FoldersTest, LogFolderFromTheSettingsFileAndAMalformedFileIgnored) {
  setenv("ORVO_SETTINGS", dir_.Write("c.json", R"({"ORVO_LOG_DIR":"/var/log/orvo"})").c_str(), 1);
  settings::Reload();
  EXPECT_EQ(LogFolderCandidates(), std::vector<std::string>{"/var/log/orvo"});
  setenv("ORVO_SETTINGS", dir_.Write("ruim.json", "{nao json").c_str(), 1);
  settings::Reload();
  EXPECT_EQ(LogFolderCandidates().size(), 2u);  // no throw: the log is set up before the error can be told
  // The same malformed file that the log tolerates is an error for the documents.
  EXPECT_THROW(DocsFolderCandidates(), SettingsError);
}

TEST_F(FoldersTest, DocsGoToTheSettingElseTheProgramFolderElseTheDataFolder) {
  const fs::path program = dir_.path() / "programa";
  fs::create_directories(program);
  setenv("ORVO_DATA_DIR", program.c_str(), 1);
  const std::string data_docs = (dir_.path() / "data" / "native.app.orvo" / "Docs").string();
  EXPECT_EQ(DocsFolderCandidates(), (std::vector<std::string>{(program / "Docs").string(), data_docs}));
  EXPECT_EQ(DocsFolder(), (program / "Docs").string());

  // With the program folder blocked, the choice falls to the data folder; blocking that as well
  // leaves nothing.
  setenv("ORVO_DATA_DIR", blocked_.c_str(), 1);
  EXPECT_EQ(DocsFolder(), data_docs);

  setenv("XDG_DATA_HOME", (blocked_ / "x").c_str(), 1);
  EXPECT_EQ(DocsFolder(), "");

  // The other two candidates are still blocked here, so the answer can only come from the setting.
  setenv("ORVO_DOCS_DIR", (dir_.path() / "docs").c_str(), 1);
  EXPECT_EQ(DocsFolderCandidates(), std::vector<std::string>{(dir_.path() / "docs").string()});
  EXPECT_EQ(DocsFolder(), (dir_.path() / "docs").string());
}

}  // namespace
}  // namespace orvo
