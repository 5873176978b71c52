#include "platform/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/folders.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void UseFile(const std::string& content) {
    setenv("ORVO_SETTINGS", dir_.Write("settings.json", content).c_str(), 1);
    settings::Reload();
  }
  void TearDown() override {
    for (const char* k : {"ORVO_SETTINGS", "ORVO_T_STR", "ORVO_T_INT", "ORVO_T_LIST", "ORVO_DATA_DIR",
                          "ORVO_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "HOME"}) {
      unsetenv(k);
    }
    if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
    settings::Reload();
  }
  void SetUp() override {
    const char* h = getenv("HOME");
    home_ = h ? h : "";
  }
  testing::TempDir dir_;
  std::string home_;
};

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
  UseFile(R"({"ORVO_T_STR":"arquivo","ORVO_T_INT":7,"ORVO_T_LIST":["/a.so","/b.so"],"ORVO_T_BOOL":true})");
  EXPECT_EQ(settings::Get("ORVO_T_STR"), "arquivo");
  EXPECT_EQ(settings::GetInt("ORVO_T_INT", 1, 0, 10), 7);
  EXPECT_EQ(settings::GetList("ORVO_T_LIST"), (std::vector<std::string>{"/a.so", "/b.so"}));
  EXPECT_TRUE(settings::GetBool("ORVO_T_BOOL", false));
  EXPECT_FALSE(settings::Get("ORVO_T_NONE").has_value());
  EXPECT_EQ(settings::GetOr("ORVO_T_NONE", "padrão"), "padrão");

  setenv("ORVO_T_STR", "ambiente", 1);
  setenv("ORVO_T_LIST", "/c.so::/d.so", 1);
  EXPECT_EQ(settings::Get("ORVO_T_STR"), "ambiente");
  EXPECT_EQ(settings::GetList("ORVO_T_LIST"), (std::vector<std::string>{"/c.so", "/d.so"}));
}

TEST_F(SettingsTest, AbsentFileMeansDefaults) {
  setenv("ORVO_SETTINGS", (dir_.path() / "nao-existe.json").c_str(), 1);
  settings::Reload();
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
    UseFile(c.file);
    try {
      settings::GetInt("ORVO_T_INT", 1, 0, 10);
      ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected_fragment), std::string::npos) << e.what();
    }
  }
}

TEST_F(SettingsTest, FoldersFollowSettingsAndXdg) {
  setenv("ORVO_SETTINGS", (dir_.path() / "nao-existe.json").c_str(), 1);
  settings::Reload();
  setenv("ORVO_DATA_DIR", "/opt/orvo", 1);
  EXPECT_EQ(ProgramFolder(), "/opt/orvo");

  setenv("HOME", dir_.str().c_str(), 1);
  EXPECT_EQ(DocumentsFolder(), dir_.str());  // no documents folder configured
  dir_.Write("Documentos/.keep", "");
  dir_.Write(".config/user-dirs.dirs", "# x\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
  EXPECT_EQ(DocumentsFolder(), dir_.str() + "/Documentos");
  setenv("ORVO_DOCUMENTS_DIR", "/tmp/docs", 1);
  EXPECT_EQ(DocumentsFolder(), "/tmp/docs");
}

}  // namespace
}  // namespace orvo
