/*
 * Checks how a command type and a time become an error file's name, and what ends up on disk when
 * that file is written. ErrorFileName gets a fixed time, so its result can be compared whole.
 * WriteErrorFile stamps names with a time the tests don't supply, so they read back the returned
 * path and compare only the start of the name. Those tests point ORVO_DOCUMENTS_DIR at a temporary
 * folder before the call.
 */
#include "host/error_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system_limits.h"
#include "platform/path_text.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(ErrorFileTest, NameIsSanitisedAndStamped) {
  const DateTime t = EncodeDateTime({2026, 3, 4, 5, 6, 7, 89});
  struct Case {
    const char* type;
    const char* expected;
  };
  // Separators, wildcards, quotes and the tab each become one underscore, while dots and the bytes
  // of "ç" pass through, so "../../etc/passwd" stays a single name.
  const Case kCases[] = {
      {"x_1.5", "OrvoAgenteError_x_1.5_2026-03-04_050607.089.txt"},
      {"../../etc/passwd", "OrvoAgenteError_.._.._etc_passwd_2026-03-04_050607.089.txt"},
      {"a\\b:c*d?e\"f'g<h>i|j\tk", "OrvoAgenteError_a_b_c_d_e_f_g_h_i_j_k_2026-03-04_050607.089.txt"},
      {"comando_\xC3\xA7", "OrvoAgenteError_comando_\xC3\xA7_2026-03-04_050607.089.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ErrorFileName(c.type, t), c.expected);
  }
}

TEST(ErrorFileTest, LongCommandTypeIsCutToTheNameLimitAtACharacterBoundary) {
  const DateTime t = EncodeDateTime({2026, 3, 4, 5, 6, 7, 89});
  const std::string stamp = "_2026-03-04_050607.089.txt";
  const std::string ascii(400, 'a');
  std::string name = ErrorFileName(ascii, t);
  EXPECT_EQ(name.size(), 255u);
  // The prefix takes 16 bytes and the stamp 26, which leaves 255 - 16 - 26 = 213 for the type.
  EXPECT_EQ(name, "OrvoAgenteError_" + std::string(255 - 16 - stamp.size(), 'a') + stamp);
  // "ç" is two bytes: the cut never leaves half of one.
  std::string cedillas;
  for (int i = 0; i < 200; ++i) cedillas += "\xC3\xA7";
  name = ErrorFileName(cedillas, t);  // 213 bytes of room: the 107th "ç" does not fit
  EXPECT_EQ(name.size(), 254u);
  // 106 whole "ç" fill 212 of the 213 bytes, so the name is 16 + 212 + 26 = 254 bytes long.
  EXPECT_EQ(name.substr(name.size() - stamp.size() - 2), "\xC3\xA7" + stamp);
  // A limit the fixed parts alone fill keeps them whole.
  EXPECT_EQ(ErrorFileName("abc", t, 20), "OrvoAgenteError_" + stamp);
}

TEST(ErrorFileTest, WritesMessageInAnsiWithCrLfInTheDocumentsFolder) {
  testing::TempDir dir;
  const testing::ScopedEnv env({{"ORVO_DOCUMENTS_DIR", Utf8FromPath(dir.path())}});
  const std::string path = WriteErrorFile("a/b", "Comando inválido: a/b");
  // The slash in "a/b" must not turn into a subfolder, yet the message keeps it.
  EXPECT_EQ(PathFromUtf8(path).parent_path(), dir.path());
  EXPECT_EQ(testing::ReadFile(PathFromUtf8(path)), "Comando inv\xE1lido: a/b\r\n");

  // A command type longer than a file name can be still leaves its file.
  const std::string long_path = WriteErrorFile(std::string(300, 't'), "Comando inválido");
  EXPECT_EQ(PathFromUtf8(long_path).filename().string().rfind("OrvoAgenteError_ttt", 0), 0u);
  EXPECT_EQ(testing::ReadFile(PathFromUtf8(long_path)), "Comando inv\xE1lido\r\n");
}

TEST(ErrorFileTest, NameIsCutToThePathLimitOfADeepFolder) {
  // Deep enough that folder plus the longest name passes the Windows path
  // limit, though not the Linux one.
  testing::TempDir dir;
  // Each pass adds 20 bytes, a separator and 19 letters, so the loop stops just past 180.
  std::filesystem::path documents = dir.path();
  while (Utf8FromPath(documents).size() < 180) documents /= "pasta_de_documentos";
  std::filesystem::create_directories(documents);
  const testing::ScopedEnv env({{"ORVO_DOCUMENTS_DIR", Utf8FromPath(documents)}});
  const std::string path = WriteErrorFile(std::string(300, 't'), "Comando inválido");
  EXPECT_LE(path.size(), MaxPathBytes(documents)) << path;
  EXPECT_EQ(PathFromUtf8(path).parent_path(), documents);
  EXPECT_EQ(PathFromUtf8(path).filename().string().rfind("OrvoAgenteError_t", 0), 0u) << path;
  EXPECT_EQ(testing::ReadFile(PathFromUtf8(path)), "Comando inv\xE1lido\r\n");
}

TEST(ErrorFileTest, FolderAndCommandTypeOutsideAsciiKeepTheirLetters) {
  testing::TempDir dir;
  const std::filesystem::path documents = dir.path() / PathFromUtf8("Documentos do João");
  std::filesystem::create_directory(documents);
  const testing::ScopedEnv env({{"ORVO_DOCUMENTS_DIR", Utf8FromPath(documents)}});
  const std::string path = WriteErrorFile("comando_ç", "Comando inválido");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(documents)) files.push_back(e.path());
  // Must stop the test here, because files[0] is read below. Listing the folder gives the name as
  // the file system holds it, independent of the returned path.
  ASSERT_EQ(files.size(), 1u) << path;
  EXPECT_EQ(PathFromUtf8(path), files[0]);
  EXPECT_EQ(Utf8FromPath(files[0].filename()).rfind("OrvoAgenteError_comando_ç_", 0), 0u) << path;
  EXPECT_EQ(testing::ReadFile(files[0]), "Comando inv\xE1lido\r\n");
}

}  // namespace
}  // namespace orvo
