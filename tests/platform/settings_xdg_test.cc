// The Documents folder from the XDG user folders, under a home folder of the
// test's own (Linux only: Windows asks the shell for it).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/settings.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(SettingsXdgTest, DocumentsFolderFollowsXdgUnlessConfigured) {
  testing::TempDir dir;
  {
    // The variables of the account running the test are masked here, or its own Documents folder
    // could answer instead of the home folder itself.
    const testing::ScopedEnv env({{"ORVO_SETTINGS", (dir.path() / "nao-existe.json").string()},
                                  {"ORVO_DOCUMENTS_DIR", std::nullopt},
                                  {"XDG_DOCUMENTS_DIR", std::nullopt},
                                  {"XDG_CONFIG_HOME", std::nullopt},
                                  {"HOME", dir.str()}});
    settings::Reload();
    EXPECT_EQ(DocumentsFolder(), dir.str());  // no documents folder configured
    dir.Write("Documentos/.keep", "");
    // The value is written with $HOME, which has to come back expanded to the test's folder. No
    // Reload follows this write or the SetEnv below, so DocumentsFolder must look at both again on
    // each call.
    dir.Write(".config/user-dirs.dirs", "# x\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    EXPECT_EQ(DocumentsFolder(), dir.str() + "/Documentos");
    testing::SetEnv("ORVO_DOCUMENTS_DIR", "/tmp/docs");
    EXPECT_EQ(DocumentsFolder(), "/tmp/docs");
  }
  // Runs once env has left its scope, so that later tests in this process do not go on with
  // settings loaded under this folder.
  settings::Reload();
}

// The user's own file sits between the program's file and the environment,
// key by key, and each value's origin is told.
TEST(SettingsXdgTest, UserFileComesAfterTheProgramFileAndBeforeTheEnvironment) {
  testing::TempDir dir;
  const auto programa = dir.Write("programa.json",
                                  R"({"//": "comentário", "ORVO_A": "programa", "ORVO_B": "programa",
                                       "ORVO_C": "programa", "ORVO_N": null})");
  // The folders below "config" must match what UserFilePath builds from XDG_CONFIG_HOME. ORVO_B is
  // in both files and ORVO_C also in the environment, so each step of the precedence has a key
  // that shows it.
  const auto usuario = dir.Write("config/native.app.orvo/native.app.orvo.json",
                                 R"({"ORVO_B": "usuário", "ORVO_C": "usuário", "ORVO_D": ["x", "y"], "ORVO_N": null})");
  {
    const testing::ScopedEnv env({{"ORVO_SETTINGS", programa.string()},
                                  {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                  {"ORVO_C", "ambiente"}});
    settings::Reload();
    EXPECT_EQ(settings::UserFilePath(), usuario.string());
    using Kind = settings::Origin::Kind;
    struct Case {
      const char* key;
      std::optional<std::string> value;
      Kind kind;
      std::string file;
    };
    // ORVO_N is null in both files and gives the same result as ORVO_Z, which is nowhere: no
    // value, and the default as its origin. Only values read from a file carry a file name.
    for (const Case& c :
         {Case{"ORVO_A", "programa", Kind::kProgramFile, programa.string()},
          Case{"ORVO_B", "usuário", Kind::kUserFile, usuario.string()},
          Case{"ORVO_C", "ambiente", Kind::kEnvironment, ""}, Case{"ORVO_N", std::nullopt, Kind::kDefault, ""},
          Case{"ORVO_Z", std::nullopt, Kind::kDefault, ""}}) {
      SCOPED_TRACE(c.key);
      EXPECT_EQ(settings::Get(c.key), c.value);
      const settings::Origin origin = settings::OriginOf(c.key);
      EXPECT_EQ(origin.kind, c.kind);
      EXPECT_EQ(origin.file, c.file);
    }
    EXPECT_EQ(settings::GetList("ORVO_D"), (std::vector<std::string>{"x", "y"}));
    const std::vector<std::string> keys = settings::SetKeys();
    // Looked up one by one, since the environment of the machine may add keys of its own.
    // ORVO_SETTINGS is set only in the environment and is still listed.
    for (const char* key : {"ORVO_A", "ORVO_B", "ORVO_C", "ORVO_D", "ORVO_SETTINGS"}) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
    for (const char* key : {"//", "ORVO_N"}) EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key;

    // A relative XDG_CONFIG_HOME is ignored, as XDG says.
    testing::SetEnv("XDG_CONFIG_HOME", "relativo");
    // The fallback is .config under HOME, so HOME has to point at the test's folder for the path
    // to be known.
    testing::SetEnv("HOME", dir.str());
    EXPECT_EQ(settings::UserFilePath(), (dir.path() / ".config" / "native.app.orvo" / "native.app.orvo.json").string());

    // A broken user file is named, as the program's is.
    testing::SetEnv("XDG_CONFIG_HOME", (dir.path() / "config").string());
    dir.Write("config/native.app.orvo/native.app.orvo.json", "{\"ORVO_B\": ");
    // Reload stands outside the try: the broken file is reported by the next Get, not here. That
    // Get asks for ORVO_A, which the intact program file holds, so one bad file fails the lookup
    // of every key rather than being skipped.
    settings::Reload();
    try {
      (void)settings::Get("ORVO_A");
      ADD_FAILURE() << "read";
    } catch (const SettingsError& e) {
      // rfind from position 0 matches only at the start, which leaves the parser's own words after
      // the path free to vary.
      EXPECT_EQ(std::string(e.what()).rfind("Arquivo de configuração inválido " + usuario.string() + ": ", 0), 0u)
          << e.what();
    }
  }
  settings::Reload();
}

}  // namespace
}  // namespace orvo
