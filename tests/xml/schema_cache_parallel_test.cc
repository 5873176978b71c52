// The schema cache under threads that parse: one parse per schema, and
// parses of different schemas side by side. POSIX only (a named pipe holds a
// parse up).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "xml/schema_cache.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kSchemaSimples =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:include schemaLocation=\"tipos.xsd\"/><xs:element name=\"a\" type=\"T\"/></xs:schema>";

std::string Tipos(int max_length) {
  return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:simpleType name=\"T\">"
         "<xs:restriction base=\"xs:string\"><xs:maxLength value=\"" +
         std::to_string(max_length) + "\"/></xs:restriction></xs:simpleType></xs:schema>";
}

bool Valido(xmlSchema* schema, const std::string& xml) {
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(xml, "", &erro);
  if (doc == nullptr) return false;
  XmlSchemaValidCtxtPtr validacao(xmlSchemaNewValidCtxt(schema));
  return xmlSchemaValidateDoc(validacao.get(), doc.get()) == 0;
}

class SchemaCacheParaleloTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitLibXml2()); }
  SchemaCache cache_{std::chrono::milliseconds(0)};
  TempDir dir_;
};

// Many threads asking at once for one schema get one parse; a thread asking
// for another schema parses it while the first parse is still stuck (its
// include is a pipe nobody has written to yet), so workers do not wait on
// each other's compiles.
TEST_F(SchemaCacheParaleloTest, OneParsePerSchemaAndParsesOfDifferentSchemasRunSideBySide) {
  const fs::path lento = dir_.Write("lento/a.xsd", kSchemaSimples);
  const fs::path fifo = dir_.path() / "lento" / "tipos.xsd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path rapido = dir_.Write("rapido/a.xsd", kSchemaSimples);
  dir_.Write("rapido/tipos.xsd", Tipos(3));

  std::atomic<int> parseados{0};
  std::atomic<int> prontos{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      SchemaCache::Result r = cache_.Get(lento.string());
      if (r.schema != nullptr && Valido(r.schema.get(), "<a>abc</a>")) prontos++;
      if (r.schema != nullptr && !r.reused) parseados++;
    });
  }
  // Wait until a parse of the slow schema has opened the pipe: it is stuck
  // there, holding its schema's entry.
  int escrita = -1;
  for (int i = 0; i < 2000 && escrita < 0; ++i) {
    escrita = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (escrita < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(escrita, 0) << "no parse opened the include";

  // The other schema is parsed meanwhile.
  auto outro = std::async(std::launch::async, [&] { return cache_.Get(rapido.string()); });
  const bool a_tempo = outro.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(a_tempo) << "the parse of another schema waited for the stuck one";
  EXPECT_EQ(prontos.load(), 0);

  const std::string tipos = Tipos(3);
  EXPECT_EQ(::write(escrita, tipos.data(), tipos.size()), static_cast<ssize_t>(tipos.size()));
  ::close(escrita);
  SchemaCache::Result r = outro.get();
  ASSERT_NE(r.schema, nullptr) << r.error;
  EXPECT_FALSE(r.reused);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(prontos.load(), 4);
  EXPECT_EQ(parseados.load(), 1);
}

}  // namespace
}  // namespace orvo
