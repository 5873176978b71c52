// The agent on a full or read-only disk: each file it writes (event files,
// the batch request and answer, the transmit journal, the error file, the
// certificate cache, the log) on a small file system the test mounts. The
// run must say what failed, in the reply or the log, leave no partial file,
// and lose nothing written before.
//
// Mounting needs root (as CI runs); elsewhere every case is skipped with the
// reason, which CTest reports as skipped, never as passed.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "commands/zip_test_archive.h"
#include "esocial/esocial_fixture.h"
#include "support/small_file_system.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

const char kRaiz[] = "11222333";
constexpr std::size_t kSmall = std::size_t{256} * 1024;

class DiskFaultsTest : public testing::ComandoEsocialTest {
 protected:
  // Files maps every file under folder (relative name) to its content (the
  // filler to its size).
  static std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string name = fs::relative(it->path(), folder).string();
      out[name] = name == "enchimento" ? std::to_string(it->file_size()) + " bytes" : LerArquivo(it->path());
    }
    return out;
  }

  void SetUp() override {
    std::string why;
    if (!testing::SmallFileSystem::Available(&why)) GTEST_SKIP() << "no small file system can be mounted here: " << why;
    ComandoEsocialTest::SetUp();
  }

  std::unique_ptr<testing::HrSimulator> UmLote() {
    const std::string a = EventoId(kRaiz, 1);
    return Hr(json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}))}));
  }

  Resultado Transmitir(const testing::HrSimulator& hr, const std::map<std::string, std::string>& env) {
    return Executar(hr, {{"command_id", "cmd-disco"}, {"command_type", "transmitir_eventos_1.5"},
                         {"token", testing::TokenForSlug("acme")}},
                    std::chrono::seconds(90), env);
  }
};

// A file written by an earlier run, which a failed run must leave as it was.
const char kAnterior[] = "anterior.xml";

TEST_F(DiskFaultsTest, DocsFullOrReadOnlyFailsTheTransmitClearlyAndKeepsWhatWasThere) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "full");
    const fs::path docs = work_.path() / (read_only ? "docs-ro" : "docs-cheio");
    testing::SmallFileSystem small(docs, kSmall);
    testing::TempDir::WriteTo(docs / kAnterior, "<anterior/>");
    if (read_only) {
      small.MakeReadOnly();
    } else {
      small.Fill();
    }
    const auto before = Files(docs);
    auto hr = UmLote();
    Resultado r = Transmitir(*hr, {{"ORVO_DOCS_DIR", docs.string()}});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.reply["success"], false) << r.reply.dump();
    const std::string description = r.reply["description"];
    EXPECT_NE(description.find(read_only ? "Read-only file system" : "No space left on device"), std::string::npos)
        << description;
    EXPECT_EQ(Files(docs), before) << "a partial file was left, or an earlier one changed";
  }
}

TEST_F(DiskFaultsTest, JournalOnAFullDiskIsLoggedAndTheAnswerStillHandedBack) {
  // The journal only guards the hand-back; the hand-back itself still goes.
  const fs::path estado = work_.path() / "estado";
  testing::SmallFileSystem small(estado, kSmall);
  small.Fill();
  auto hr = UmLote();
  Resultado r = Transmitir(*hr, {});
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
  EXPECT_EQ(PedidosHr(*hr, "ProcessarLoteEnviado").size(), 1u);
  const std::string log = LerArquivo(work_.path() / "native.app.orvo.log");
  EXPECT_NE(log.find("não registrado antes da devolução"), std::string::npos) << log;
  EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
  const auto files = Files(estado);
  EXPECT_EQ(files.size(), 1u) << "only the filler may be there, found " << files.size();
}

TEST_F(DiskFaultsTest, ErrorFileLogAndCertificateCacheOnAFullDisk) {
  // The error file: the refusal is still the reply, the reason is logged,
  // and no empty or partial file is left.
  {
    const fs::path documentos = work_.path() / "documentos";
    testing::SmallFileSystem small(documentos, kSmall);
    small.Fill();
    auto hr = UmLote();
    Resultado r = Executar(*hr, {{"command_id", "cmd-tipo"}, {"command_type", "nao_existe_1.5"}},
                           std::chrono::seconds(60), {{"ORVO_DOCUMENTS_DIR", documentos.string()}});
    EXPECT_EQ(r.reply["description"], "Comando inválido: nao_existe_1.5") << r.reply.dump();
    const std::string log = LerArquivo(work_.path() / "native.app.orvo.log");
    EXPECT_NE(log.find("Arquivo de erro não gravado"), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_EQ(Files(documentos).size(), 1u);
  }
  // The log: the command is still served and answered, and standard error
  // says the log could not be written.
  {
    const fs::path logs = work_.path() / "logs";
    testing::SmallFileSystem small(logs, kSmall);
    small.Fill();
    auto hr = UmLote();
    Resultado r = Transmitir(*hr, {{"ORVO_LOG_DIR", logs.string()}});
    EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
    EXPECT_NE(r.run.err.find("native.app.orvo.log"), std::string::npos) << r.run.err;
  }
  // The certificate cache is an optimisation: signing goes on without it,
  // and no partial cache entry is left.
  {
    const fs::path cache = work_.path() / "cache";
    testing::SmallFileSystem small(cache, kSmall);
    small.Fill();
    auto hr = UmLote();
    Resultado r = Transmitir(*hr, {{"XDG_CACHE_HOME", cache.string()}});
    EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
    for (const auto& [name, content] : Files(cache)) EXPECT_EQ(name, "enchimento") << "left in the cache: " << name;
  }
}

TEST_F(DiskFaultsTest, SagresFolderFullOrReadOnlyRefusesTheArchiveAndKeepsEarlierFiles) {
  const std::string token = testing::TokenForSlug("prefeitura");
  testing::HrSimulator hr({{"auth", {{"token", token}, {"tenant_id", "prefeitura"}}},
                           {"arquivos", {{"folha", {{"base64", testing::Base64(testing::MakeZip({{"folha.txt", std::string(8192, 'f')}}), false, true)}}}}}});
  const fs::path raiz = work_.path() / "raiz";
  const fs::path folha = raiz / "ValidadorSagres2024" / "1234" / "importacao" / "5" / "folha";
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "full");
    testing::SmallFileSystem small(folha, kSmall);
    testing::TempDir::WriteTo(folha / "folha.txt", "importação anterior");
    if (read_only) {
      small.MakeReadOnly();
    } else {
      small.Fill();
    }
    const auto before = Files(folha);
    testing::RunOptions o;
    o.cwd = work_.str();
    o.env = {{"ORVO_HR_URL", hr.url()}, {"ORVO_CA_FILE", hr.ca_file()}, {"ORVO_SAGRES_ROOT", raiz.string()},
             {"ORVO_DOCUMENTS_DIR", work_.str()}, {"ORVO_SETTINGS", (work_.path() / "ausente.json").string()}};
    o.stdin_chunks = {testing::Frame(json({{"command_id", "folha"},
                                           {"command_type", "descompactar_sagres_validador_1.5"},
                                           {"token", token},
                                           {"protocolo", "1234/2024-5"}})
                                         .dump())};
    const testing::RunResult run = testing::Run(testing::HostBinary(), o);
    const auto frames = testing::ParseFrames(run.out);
    ASSERT_EQ(frames.size(), 1u) << run.err;
    const json reply = json::parse(frames[0]);
    EXPECT_EQ(reply["message"], "DESCOMPACTAR_ARQUIVO") << reply.dump();
    EXPECT_NE(reply["description"].get<std::string>().find(read_only ? "Read-only file system" : "No space left on device"),
              std::string::npos)
        << reply.dump();
    EXPECT_EQ(Files(folha), before);
  }
}

}  // namespace
}  // namespace orvo
