// The schema folder reached through a symbolic link (Linux only: links are
// made with the test's own calls).
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "xml/lib_xml2.h"

namespace orvo {
namespace {

using testing::TempDir;

TEST(SchemaFileScopeTest, FolderReachedThroughALinkIsStillTheSchemaFolder) {
  TempDir dir;
  const std::filesystem::path schema = dir.Write("Schemas/evt.xsd", "<a/>");
  dir.Write("Schemas/tipos.xsd", "<a/>");
  dir.Write("segredo.xsd", "<a/>");
  std::filesystem::create_directory_symlink(dir.path() / "Schemas", dir.path() / "atalho");
  SchemaFileScope escopo(schema);
  EXPECT_TRUE(escopo.Admit(dir.path() / "atalho" / "tipos.xsd"));
  EXPECT_FALSE(escopo.Admit(dir.path() / "atalho" / ".." / "segredo.xsd"));
  EXPECT_FALSE(escopo.Admit(dir.path() / "segredo.xsd"));
  EXPECT_EQ(escopo.files(), std::vector<std::filesystem::path>{dir.path() / "atalho" / "tipos.xsd"});
}

}  // namespace
}  // namespace orvo
