/*
 * Checks where a setting's value comes from: the environment first, then the JSON file named by
 * ORVO_SETTINGS, then the caller's default. The fixture writes that file in a temporary folder and
 * calls Reload, because the file's content is kept between reads. Environment changes go through
 * one ScopedEnv, which puts the old values back when a test ends. The folder functions are tested
 * on top of the same lookup.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/path_text.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

// The separator of list values in the environment.
#ifdef _WIN32
constexpr const char* kListSeparator = ";";
#else
// Windows needs another separator because a colon follows the drive letter in its paths.
constexpr const char* kListSeparator = ":";
#endif

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keys the cases use start unset, whatever the run's environment.
    env_.emplace();
    for (const char* k : {"ORVO_SETTINGS", "ORVO_T_STR", "ORVO_T_INT", "ORVO_T_LIST", "ORVO_T_BOOL", "ORVO_T_NONE",
                          "ORVO_DATA_DIR", "ORVO_DOCUMENTS_DIR"}) {
      // Setting nullopt unsets the variable while env_ still keeps the old value to restore.
      env_->Set(k, std::nullopt);
    }
  }
  void TearDown() override {
    env_.reset();  // the old values back before the file is forgotten
    settings::Reload();
  }
  void SetEnv(const std::string& name, const std::string& value) { env_->Set(name, value); }
  void UseFile(const std::string& content) {
    // The file is written and named before the reload. Later calls overwrite the same
    // settings.json, so a loop can load one content after another.
    SetEnv("ORVO_SETTINGS", Utf8FromPath(dir_.Write("settings.json", content)));
    settings::Reload();
  }

  testing::TempDir dir_;
  // Optional so that TearDown can end its life, and so restore the environment, before calling
  // Reload; as a plain member it would be destroyed after that.
  std::optional<testing::ScopedEnv> env_;
};

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
  UseFile(R"({"ORVO_T_STR":"arquivo","ORVO_T_INT":7,"ORVO_T_LIST":["/a.so","/b.so"],"ORVO_T_BOOL":true})");
  EXPECT_EQ(settings::Get("ORVO_T_STR"), "arquivo");
  // The arguments after the key are the default and the allowed range. The file's 7 differs from
  // the default 1, so the result shows which was used.
  EXPECT_EQ(settings::GetInt("ORVO_T_INT", 1, 0, 10), 7);
  EXPECT_EQ(settings::GetList("ORVO_T_LIST"), (std::vector<std::string>{"/a.so", "/b.so"}));
  EXPECT_TRUE(settings::GetBool("ORVO_T_BOOL", false));
  EXPECT_FALSE(settings::Get("ORVO_T_NONE").has_value());
  EXPECT_EQ(settings::GetOr("ORVO_T_NONE", "padrão"), "padrão");

  // No reload follows, so the environment must be consulted at each read.
  SetEnv("ORVO_T_STR", "ambiente");
  // An empty item (two separators in a row) is skipped.
  SetEnv("ORVO_T_LIST", std::string("/c.so") + kListSeparator + kListSeparator + "/d.so");
  EXPECT_EQ(settings::Get("ORVO_T_STR"), "ambiente");
  // The environment's list replaces the file's; the two are not joined.
  EXPECT_EQ(settings::GetList("ORVO_T_LIST"), (std::vector<std::string>{"/c.so", "/d.so"}));
}

TEST_F(SettingsTest, AbsentFileMeansDefaults) {
  SetEnv("ORVO_SETTINGS", Utf8FromPath(dir_.path() / "nao-existe.json"));
  settings::Reload();
  // A missing file is no error, and the default 5 comes back.
  EXPECT_EQ(settings::GetInt("ORVO_T_INT", 5, 0, 10), 5);
}

TEST_F(SettingsTest, BadFileOrValueIsAClearError) {
  struct Case {
    const char* file;
    const char* expected_fragment;
  };
  const Case kCases[] = {
      {"{not json", "Arquivo de configuração inválido"},
      {"[1,2]", "deve ser um objeto JSON"},
      {R"({"ORVO_T_INT":"doze"})", "ORVO_T_INT: \"doze\" não é um número inteiro"},
      {R"({"ORVO_T_INT":99})", "ORVO_T_INT: 99 fora do intervalo 0 a 10"},
      {R"({"ORVO_T_INT":{"a":1}})", "ORVO_T_INT"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // Outside the try, so loading a bad file must not throw here; the error is expected from the
    // first read of a value. That holds for broken JSON as well as for a bad value, and 99 is
    // rejected rather than cut down to 10.
    UseFile(c.file);
    try {
      settings::GetInt("ORVO_T_INT", 1, 0, 10);
      ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected_fragment), std::string::npos) << e.what();
    }
  }
}

TEST_F(SettingsTest, FoldersFollowTheirSettings) {
  SetEnv("ORVO_SETTINGS", Utf8FromPath(dir_.path() / "nao-existe.json"));
  settings::Reload();
  // Folder names outside ASCII, as a user's own folders often are.
  const std::string program = Utf8FromPath(dir_.path() / PathFromUtf8("programação"));
  const std::string documents = Utf8FromPath(dir_.path() / PathFromUtf8("Documentos do João"));
  // Neither folder is created, so the functions must return the configured text without requiring
  // that it exists.
  SetEnv("ORVO_DATA_DIR", program);
  EXPECT_EQ(ProgramFolder(), program);
  SetEnv("ORVO_DOCUMENTS_DIR", documents);
  EXPECT_EQ(DocumentsFolder(), documents);
}

TEST_F(SettingsTest, FileWithNonAsciiFolderAndNameIsRead) {
  // Both the folder and the file name have accents, so a lossy conversion of either would make the
  // file seem absent, and GetInt below would give 1 instead of 3.
  const std::filesystem::path file = dir_.path() / PathFromUtf8("configuração") / PathFromUtf8("açúcar.json");
  testing::TempDir::WriteTo(file, R"({"ORVO_T_STR":"São João","ORVO_T_INT":3})");
  SetEnv("ORVO_SETTINGS", Utf8FromPath(file));
  settings::Reload();
  EXPECT_EQ(settings::Get("ORVO_T_STR"), "São João");
  EXPECT_EQ(settings::GetInt("ORVO_T_INT", 1, 0, 10), 3);
}

}  // namespace
}  // namespace orvo
