#include "host/error_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/date_time.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(ErrorFileTest, NameIsSanitisedAndStamped) {
  const DateTime t = EncodeDateTime({2026, 3, 4, 5, 6, 7, 89});
  struct Case {
    const char* type;
    const char* expected;
  };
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

TEST(ErrorFileTest, WritesMessageInAnsiWithCrLfInTheDocumentsFolder) {
  testing::TempDir dir;
  setenv("ORVO_DOCUMENTS_DIR", dir.str().c_str(), 1);
  const std::string path = WriteErrorFile("a/b", "Comando inválido: a/b");
  unsetenv("ORVO_DOCUMENTS_DIR");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
  EXPECT_EQ(testing::ReadFile(path), "Comando inv\xE1lido: a/b\r\n");
}

}  // namespace
}  // namespace orvo
