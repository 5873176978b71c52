#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// A name with Latin accents, a sign outside Latin-1 and one outside the
// basic plane: each is lost where the narrow conversion is a code page.
const char8_t kNome[] = u8"Relação São João € \U0001F4C4.xml";

std::string Texto(const char8_t* utf8) { return std::string(reinterpret_cast<const char*>(utf8)); }

TEST(PathTextTest, NamesOutsideAsciiReachTheFileSystemAndComeBack) {
  const fs::path caminho = PathFromUtf8(Texto(kNome));
  EXPECT_EQ(caminho, fs::path(kNome));
  EXPECT_EQ(Utf8FromPath(caminho), Texto(kNome));

  testing::TempDir dir;
  {
    std::ofstream arquivo(dir.path() / caminho);
    ASSERT_TRUE(arquivo) << "cannot create the file";
  }
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(dir.path())) nomes.push_back(Utf8FromPath(e.path().filename()));
  EXPECT_EQ(nomes, std::vector<std::string>{Texto(kNome)});
}

TEST(PathTextTest, UsesTheSystemsSeparators) {
  const fs::path caminho = PathFromUtf8("Docs/ação.xml").make_preferred();
  EXPECT_EQ(Utf8FromPath(caminho),
            Texto(u8"Docs") + std::string(1, static_cast<char>(fs::path::preferred_separator)) + Texto(u8"ação.xml"));
}

}  // namespace
}  // namespace orvo
