#include "security/schema_fixture.h"

#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace orvo::testing {
namespace fs = std::filesystem;

fs::path FixturePath(const std::string& name) { return fs::path(SourceDir()) / "tests/security/fixtures" / name; }

std::string Fixture(const std::string& name) {
  const fs::path path = FixturePath(name);
  std::string bytes = ReadFile(path);
  EXPECT_FALSE(bytes.empty()) << "fixture missing: " << path;
  return bytes;
}

fs::path CriarPastaSchemas(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(FixturePath("schemas"))) {
    fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  fs::copy_file(kXmlDsigSchema, folder / "xmldsig-core-schema.xsd", fs::copy_options::overwrite_existing);
  return folder;
}

}  // namespace orvo::testing
