// Where the program's folders land on Windows: under the user's
// %LOCALAPPDATA%, the documents folder from the shell, the drive root and
// the temporary folder as Windows gives them.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/system_folders.h"
#include "platform/windows_api.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

std::string Env(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1] = {};
  const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return n == 0 || n > MAX_PATH ? std::string() : windows::Narrow(value);
}

class SystemFoldersWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No program setting may move a folder away from its system default.
    for (const char* k : {"ORVO_STATE_DIR", "ORVO_LOG_DIR", "ORVO_DOCS_DIR", "ORVO_DATA_DIR", "ORVO_DOCUMENTS_DIR"}) {
      _putenv_s(k, "");
    }
    _putenv_s("ORVO_SETTINGS", "Z:\\nao-existe\\native.app.orvo.json");
    settings::Reload();
    local_ = fs::path(windows::Widen(Env(L"LOCALAPPDATA")));
    ASSERT_FALSE(local_.empty()) << "Wine sets LOCALAPPDATA for every program";
  }
  void TearDown() override {
    _putenv_s("ORVO_SETTINGS", "");
    settings::Reload();
  }

  fs::path local_;
};

// The program folder is the per-user installation, removed by the
// uninstaller: neither the log nor the documents are ever placed there, nor in
// the folder the program starts in.
TEST_F(SystemFoldersWindowsTest, ProgramFoldersAreUnderLocalAppData) {
  const fs::path program = local_ / L"native.app.orvo";
  EXPECT_FALSE(ProgramFolderKeepsData());
  EXPECT_EQ(fs::path(StateFolder()), program);
  EXPECT_EQ(fs::path(CacheFolder()), program);
  std::vector<fs::path> docs;
  for (const std::string& dir : DocsFolderCandidates()) docs.emplace_back(windows::Widen(dir));
  EXPECT_EQ(docs, std::vector<fs::path>{program / L"Docs"});
  std::vector<fs::path> logs;
  for (const std::string& dir : LogFolderCandidates()) logs.emplace_back(windows::Widen(dir));
  EXPECT_EQ(logs, std::vector<fs::path>{program});
}

TEST_F(SystemFoldersWindowsTest, SystemFoldersComeFromWindows) {
  wchar_t windows_folder[MAX_PATH + 1] = {};
  ASSERT_GT(::GetWindowsDirectoryW(windows_folder, MAX_PATH + 1), 2u);
  EXPECT_EQ(WindowsDriveFolder(), windows::Narrow(std::wstring(windows_folder, 2)) + "\\");

  wchar_t temp[MAX_PATH + 2] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH + 2, temp), 0u);
  EXPECT_EQ(fs::path(windows::Widen(TempFolder())), fs::path(temp).parent_path());
  EXPECT_NE(TempFolder().back(), '\\');

  std::error_code ec;
  EXPECT_TRUE(fs::is_directory(fs::path(windows::Widen(UserDocumentsFolder())), ec)) << UserDocumentsFolder();
  EXPECT_EQ(fs::path(windows::Widen(HomeFolder())), fs::path(windows::Widen(Env(L"USERPROFILE"))));
  EXPECT_TRUE(fs::exists(fs::path(windows::Widen(ExecutableFolder())) / L"system_folders_windows_test.exe", ec));
}

TEST(WideTextTest, ConvertsBothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  const Case kCases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\Users\\orvo", L"C:\\Users\\orvo"},
      {"accents",
       "Configura\xC3\xA7\xC3\xB5"
       "es",
       L"Configura\u00E7\u00F5es"},
      {"outside the basic plane", "\xF0\x9F\x93\x84", L"\U0001F4C4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows::Widen(c.utf8), c.utf16);
    EXPECT_EQ(windows::Narrow(c.utf16), c.utf8);
  }
  EXPECT_EQ(windows::Widen("a\xFF"
                           "b"),
            L"a\uFFFD"
            L"b");
}

}  // namespace
}  // namespace orvo
