// The Documents folder from the XDG user folders, under a home folder of the
// test's own (Linux only: Windows asks the shell for it).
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
    const testing::ScopedEnv env({{"ORVO_SETTINGS", (dir.path() / "nao-existe.json").string()},
                                  {"ORVO_DOCUMENTS_DIR", std::nullopt},
                                  {"XDG_DOCUMENTS_DIR", std::nullopt},
                                  {"XDG_CONFIG_HOME", std::nullopt},
                                  {"HOME", dir.str()}});
    settings::Reload();
    EXPECT_EQ(DocumentsFolder(), dir.str());  // no documents folder configured
    dir.Write("Documentos/.keep", "");
    dir.Write(".config/user-dirs.dirs", "# x\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    EXPECT_EQ(DocumentsFolder(), dir.str() + "/Documentos");
    testing::SetEnv("ORVO_DOCUMENTS_DIR", "/tmp/docs");
    EXPECT_EQ(DocumentsFolder(), "/tmp/docs");
  }
  settings::Reload();
}

}  // namespace
}  // namespace orvo
