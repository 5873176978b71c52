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
    return Executar(hr,
                    {{"command_id", "cmd-disco"},
                     {"command_type", "transmitir_eventos_1.5"},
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

TEST_F(DiskFaultsTest, StateFolderFullOrReadOnlySendsNothing) {
  // Without a written intent no batch leaves: a batch sent and then lost
  // with the process could not be told from one never sent.
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "full");
    const fs::path estado = work_.path() / (read_only ? "estado-ro" : "estado-cheio");
    testing::SmallFileSystem small(estado, kSmall);
    if (read_only) {
      small.MakeReadOnly();
    } else {
      small.Fill();
    }
    auto hr = UmLote();
    Resultado r = Transmitir(*hr, {{"ORVO_STATE_DIR", estado.string()}});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.reply["message"], "ERROR_TRANS") << r.reply.dump();
    const std::string description = r.reply["description"];
    EXPECT_NE(description.find(read_only ? "Read-only file system" : "No space left on device"), std::string::npos)
        << description;
    EXPECT_TRUE(PedidosEsocial("EnviarLoteEventos").empty());
    EXPECT_TRUE(PedidosHr(*hr, "ProcessarLoteEnviado").empty());
    for (const auto& [name, content] : Files(estado)) {
      // Only the filler and the (empty) lock file may be there.
      EXPECT_TRUE(name == "enchimento" || name.ends_with(".trava")) << "left in the state folder: " << name;
    }
  }
}

TEST_F(DiskFaultsTest, AnAnswerThatCannotBeJournaledIsStillHandedBack) {
  // Room for the intent, not for the answer written beside it: the answer
  // goes back to the HR back-end all the same, and nothing is left that
  // would stop the next run. The room is found by trying: a few pages more
  // each time, until the intent fits and the answer does not.
  bool visto = false;
  for (int livre = 4; livre <= 64 && !visto; livre += 4) {
    SCOPED_TRACE(std::to_string(livre) + " KiB free");
    const fs::path estado = work_.path() / ("estado-" + std::to_string(livre));
    const fs::path logs = work_.path() / ("log-" + std::to_string(livre));
    testing::SmallFileSystem small(estado, kSmall);
    small.Fill();
    const fs::path enchimento = estado / "enchimento";
    fs::resize_file(enchimento, fs::file_size(enchimento) - static_cast<std::uintmax_t>(livre) * 1024);
    const std::size_t enviados = PedidosEsocial("EnviarLoteEventos").size();
    auto hr = UmLote();
    Resultado r = Transmitir(*hr, {{"ORVO_STATE_DIR", estado.string()}, {"ORVO_LOG_DIR", logs.string()}});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    const std::string log = LerArquivo(logs / "native.app.orvo.log");
    if (PedidosEsocial("EnviarLoteEventos").size() == enviados) continue;           // not even the intent fit
    if (log.find("não registrada antes da devolução") == std::string::npos) break;  // both fit
    visto = true;
    EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
    ASSERT_EQ(devolvidos.size(), 1u);
    EXPECT_EQ(devolvidos[0]["NumeroProtocolo"], PedidosEsocial("EnviarLoteEventos").back()["protocolo"]);
    for (const auto& [name, content] : Files(estado)) {
      EXPECT_TRUE(name == "enchimento" || name.ends_with(".trava")) << "left in the state folder: " << name;
    }
  }
  EXPECT_TRUE(visto) << "no room was found where the intent fits and the answer does not";
}

TEST_F(DiskFaultsTest, DocsFullWhenTheAnswerArrivesStillHandsTheBatchBack) {
  // Room in the Docs folder for the batch document, not for eSocial's
  // answer: the answer is journaled before its file, so the batch still
  // goes back, the reply names the failure and the next run sends nothing.
  bool visto = false;
  for (int livre = 4; livre <= 64 && !visto; livre += 4) {
    SCOPED_TRACE(std::to_string(livre) + " KiB free");
    const fs::path docs = work_.path() / ("docs-" + std::to_string(livre));
    const fs::path estado = work_.path() / ("estado-docs-" + std::to_string(livre));
    testing::SmallFileSystem small(docs, kSmall);
    small.Fill();
    const fs::path enchimento = docs / "enchimento";
    fs::resize_file(enchimento, fs::file_size(enchimento) - static_cast<std::uintmax_t>(livre) * 1024);
    const std::size_t enviados = PedidosEsocial("EnviarLoteEventos").size();
    auto hr = UmLote();
    const std::map<std::string, std::string> env = {{"ORVO_DOCS_DIR", docs.string()},
                                                    {"ORVO_STATE_DIR", estado.string()}};
    Resultado r = Transmitir(*hr, env);
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    if (PedidosEsocial("EnviarLoteEventos").size() == enviados) continue;  // not even the batch document fit
    if (r.reply["message"] == "SUCCESS_TRANS") break;                      // both fit
    visto = true;
    EXPECT_EQ(r.reply["message"], "ERROR_TRANS");
    EXPECT_NE(r.reply["description"].get<std::string>().find("No space left on device"), std::string::npos)
        << r.reply.dump();
    const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
    ASSERT_EQ(devolvidos.size(), 1u);
    EXPECT_EQ(devolvidos[0]["NumeroProtocolo"], PedidosEsocial("EnviarLoteEventos").back()["protocolo"]);
    for (const auto& [name, content] : Files(estado)) EXPECT_TRUE(name.ends_with(".trava")) << name;
    Resultado segundo = Transmitir(*hr, env);
    EXPECT_EQ(PedidosEsocial("EnviarLoteEventos").size(), enviados + 1) << segundo.reply.dump();
  }
  EXPECT_TRUE(visto) << "no room was found where the batch document fits and the answer does not";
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
  testing::HrSimulator hr(
      {{"auth", {{"token", token}, {"tenant_id", "prefeitura"}}},
       {"arquivos",
        {{"folha",
          {{"base64", testing::Base64(testing::MakeZip({{"folha.txt", std::string(8192, 'f')}}), false, true)}}}}}});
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
    o.env = {{"ORVO_HR_URL", hr.url()},
             {"ORVO_CA_FILE", hr.ca_file()},
             {"ORVO_SAGRES_ROOT", raiz.string()},
             {"ORVO_DOCUMENTS_DIR", work_.str()},
             {"ORVO_SETTINGS", (work_.path() / "ausente.json").string()}};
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
    EXPECT_NE(
        reply["description"].get<std::string>().find(read_only ? "Read-only file system" : "No space left on device"),
        std::string::npos)
        << reply.dump();
    EXPECT_EQ(Files(folha), before);
  }
}

}  // namespace
}  // namespace orvo
