/*
 * Checks when the schema cache hands back a parsed schema and when it parses again, what it
 * reports on failure, and how it behaves with several threads. The tests write schemas to a
 * temporary folder, move file times forward and call Get. They then read the reused flag or
 * validate a small document to see which version of the rules is in force. The fixture's cache has
 * a zero interval, and tests about the interval build their own.
 */
#include "xml/schema_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "security/xml_sign_fixture.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Type T comes from tipos.xsd in the same folder, so a test must write that file too before this
// schema can be parsed.
constexpr const char* kSchemaSimples =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:include schemaLocation=\"tipos.xsd\"/><xs:element name=\"a\" type=\"T\"/></xs:schema>";

// The limit shows which version of the file was parsed: "abc" passes with 3 and fails with 2.
std::string Tipos(int max_length) {
  return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:simpleType name=\"T\">"
         "<xs:restriction base=\"xs:string\"><xs:maxLength value=\"" +
         std::to_string(max_length) + "\"/></xs:restriction></xs:simpleType></xs:schema>";
}

// Bumps a file's modification time so a rewrite within the clock's
// resolution still shows as a change.
void Tocar(const fs::path& arquivo) {
  // Adds to the file's own time, not to the current time, so calls a few milliseconds apart still
  // give a new, later time each.
  fs::last_write_time(arquivo, fs::last_write_time(arquivo) + std::chrono::seconds(2));
}

// False covers both a document that does not parse and one that breaks the schema. The schema is
// only borrowed, and each call makes its own validation context, which lets threads share one
// schema.
bool Valido(xmlSchema* schema, const std::string& xml) {
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(xml, "", &erro);
  if (doc == nullptr) return false;
  XmlSchemaValidCtxtPtr validacao(xmlSchemaNewValidCtxt(schema));
  return xmlSchemaValidateDoc(validacao.get(), doc.get()) == 0;
}

// GoogleTest builds a new fixture for each test, so no cached schema carries over from one to the
// next.
class SchemaCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitLibXml2()); }
  SchemaCache cache_{std::chrono::milliseconds(0)};  // looks at the files on every lookup
  TempDir dir_;
};

TEST_F(SchemaCacheTest, ReusesTheParsedSchemaUntilAFileItReadChanges) {
  const fs::path schema = dir_.Write("a.xsd", kSchemaSimples);
  const fs::path tipos = dir_.Write("tipos.xsd", Tipos(3));

  SchemaCache::Result primeiro = cache_.Get(schema.string());
  ASSERT_NE(primeiro.schema, nullptr) << primeiro.error;
  EXPECT_FALSE(primeiro.reused);
  SchemaCache::Result segundo = cache_.Get(schema.string());
  EXPECT_TRUE(segundo.reused);
  // The same pointer, not just an equal schema: nothing was parsed the second time.
  EXPECT_EQ(segundo.schema, primeiro.schema);
  EXPECT_TRUE(Valido(segundo.schema.get(), "<a>abc</a>"));

  // The included file changes: the next lookup parses again and the new
  // rule applies, while the old schema stays usable by whoever holds it.
  dir_.Write("tipos.xsd", Tipos(2));
  Tocar(tipos);
  SchemaCache::Result terceiro = cache_.Get(schema.string());
  ASSERT_NE(terceiro.schema, nullptr) << terceiro.error;
  EXPECT_FALSE(terceiro.reused);
  EXPECT_FALSE(Valido(terceiro.schema.get(), "<a>abc</a>"));
  // The first result still applies the limit of 3 after the reload, because it holds its schema
  // independently of what the cache now stores.
  EXPECT_TRUE(Valido(primeiro.schema.get(), "<a>abc</a>"));

  // The schema file itself changes.
  dir_.Write("a.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"b\"/></xs:schema>");
  Tocar(schema);
  SchemaCache::Result quarto = cache_.Get(schema.string());
  ASSERT_NE(quarto.schema, nullptr) << quarto.error;
  EXPECT_FALSE(quarto.reused);
  EXPECT_TRUE(Valido(quarto.schema.get(), "<b/>"));
  // The reload was stored along with the new file times, so the lookup after it finds nothing
  // changed.
  EXPECT_TRUE(cache_.Get(schema.string()).reused);
}

TEST_F(SchemaCacheTest, SchemaErrorsCarryLibxml2Text) {
  struct Case {
    const char* name;
    const char* conteudo;
  };
  const Case kCases[] = {
      {"not XML", "<xs:schema"},
      {"unknown type",
       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"Nada\"/></xs:schema>"},
      {"import outside the folder",
       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"../fora/tipos.xsd\"/>"
       "<xs:element name=\"a\" type=\"T\"/></xs:schema>"},
  };
  fs::create_directories(dir_.path() / "fora");
  // The file outside the folder exists and is valid, so the third case can fail only because of
  // where it lies, not because it is missing.
  dir_.Write("fora/tipos.xsd", Tipos(3));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file name, so no lookup meets an entry from an earlier case.
    const fs::path schema = dir_.Write(std::string("schemas/") + c.name + ".xsd", c.conteudo);
    SchemaCache::Result r = cache_.Get(schema.string());
    EXPECT_EQ(r.schema, nullptr);
    EXPECT_TRUE(r.error.starts_with("Erro: Schema inválido --> ")) << r.error;
  }
}

TEST_F(SchemaCacheTest, TheEventSchemaReadsItsIncludeAndTheSignatureSchema) {
  const fs::path pasta = testing::CriarPastaSchemas(dir_.path() / "Schemas");
  SchemaCache::Result r = cache_.Get((pasta / testing::kSchemaS1000).string());
  ASSERT_NE(r.schema, nullptr) << r.error;
  // A change to the imported signature schema also counts.
  Tocar(pasta / "xmldsig-core-schema.xsd");
  // The event schema's own file is untouched, so this new parse comes from the imported file
  // alone. The next lookup reuses its result.
  EXPECT_FALSE(cache_.Get((pasta / testing::kSchemaS1000).string()).reused);
  EXPECT_TRUE(cache_.Get((pasta / testing::kSchemaS1000).string()).reused);
}

TEST_F(SchemaCacheTest, FilesAreLookedAtOncePerInterval) {
  SchemaCache cache(std::chrono::milliseconds(300));
  const fs::path schema = dir_.Write("a.xsd", kSchemaSimples);
  const fs::path tipos = dir_.Write("tipos.xsd", Tipos(3));
  ASSERT_NE(cache.Get(schema.string()).schema, nullptr);
  Tocar(tipos);
  // The file has already changed, but the 300 ms have not passed, so the old schema is still
  // served. The sleep of 350 ms then takes the next lookup past the interval.
  EXPECT_TRUE(cache.Get(schema.string()).reused) << "looked again within the interval";
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_FALSE(cache.Get(schema.string()).reused);
}

TEST_F(SchemaCacheTest, AFileCountsAsPresentWithoutALookWithinTheInterval) {
  const fs::path schema = dir_.Write("a.xsd", kSchemaSimples);
  dir_.Write("tipos.xsd", Tipos(3));
  // Two caches watch the same files: this one will not look again for an hour, while the fixture's
  // looks each time. Both must load the schema before the files are removed, so that their answers
  // differ only by interval.
  SchemaCache recente(std::chrono::hours(1));
  ASSERT_NE(recente.Get(schema.string()).schema, nullptr);
  ASSERT_NE(cache_.Get(schema.string()).schema, nullptr);
  EXPECT_FALSE(cache_.FileExists((dir_.path() / "nada.xsd").string()));
  EXPECT_FALSE(cache_.FileExists(dir_.path().string())) << "a folder is not a schema file";

  fs::remove(schema);
  fs::remove(dir_.path() / "tipos.xsd");
  EXPECT_FALSE(recente.FileExists((dir_.path() / "tipos.xsd").string())) << "read, but not cached under its path";
  EXPECT_TRUE(recente.FileExists(schema.string())) << "looked at within the interval";
  EXPECT_FALSE(cache_.FileExists(schema.string())) << "the interval is over: looked again";
}

TEST_F(SchemaCacheTest, ThreadsValidateWhileTheSchemaIsReloaded) {
  const fs::path schema = dir_.Write("a.xsd", kSchemaSimples);
  const fs::path tipos = dir_.Write("tipos.xsd", Tipos(5));
  std::atomic<bool> parar{false};
  std::atomic<int> falhas{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      while (!parar.load()) {
        SchemaCache::Result r = cache_.Get(schema.string());
        // The result stays in scope during validation, which keeps the schema alive while another
        // thread may be replacing it in the cache.
        if (r.schema == nullptr || !Valido(r.schema.get(), "<a>abc</a>")) falhas++;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    // Only the time changes, never the content, so no thread can read a half-written file. "abc"
    // fits the limit of 5 throughout, so a single failure points to the reload.
    Tocar(tipos);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Must come before the joins, since the workers loop until they see it.
  parar = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(falhas.load(), 0);
}

}  // namespace
}  // namespace orvo
