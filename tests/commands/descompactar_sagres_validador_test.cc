// The Sagres unzip command: the folder computed from protocolo, and the built
// host driven as the browser drives it against the HR back-end simulator,
// covering every reply of the command.
#include "commands/descompactar_sagres_validador.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/zip_test_archive.h"
#include "hrapi/hr_simulator.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ReadFile;
using testing::TempDir;

// The last part of protocolo is read as an integer and printed back, so "05" and "5" both lead to
// importacao/5 and "+12" leads to importacao/12. Text after a second slash or a second hyphen is
// dropped: "1234/2024-05/x" and "1234/2024-05-07" still end in 5. The number is not held to the
// months of a year, since 0 and 13 pass.
TEST(SagresFolderTest, FolderFromProtocolo) {
  const fs::path root = "/raiz";
  struct Case {
    const char* protocolo;
    const char* folder;
  };
  const Case kCases[] = {
      {"1234/2024-05", "/raiz/ValidadorSagres2024/1234/importacao/5/folha"},
      {"1234/2024-5", "/raiz/ValidadorSagres2024/1234/importacao/5/folha"},
      {"1234/2024-05/x", "/raiz/ValidadorSagres2024/1234/importacao/5/folha"},
      {"1234/2024-05-07", "/raiz/ValidadorSagres2024/1234/importacao/5/folha"},
      {"1234/2024-+12", "/raiz/ValidadorSagres2024/1234/importacao/12/folha"},
      {"1234/2024-0", "/raiz/ValidadorSagres2024/1234/importacao/0/folha"},
      {"1234/2024-2147483647", "/raiz/ValidadorSagres2024/1234/importacao/2147483647/folha"},
      {"Câmara Municipal/2024-13", "/raiz/ValidadorSagres2024/Câmara Municipal/importacao/13/folha"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.protocolo);
    // Compares text, not paths: path equality goes element by element, so a doubled separator in
    // the result would go unnoticed.
    EXPECT_EQ(SagresFolder(root, c.protocolo).string(), c.folder);
  }
}

// Three kinds of refusal, each with its own wording: a number that does not parse, a missing
// separator, and a part that cannot be a folder name. The texts are compared whole because they
// reach the user as the description of the reply.
TEST(SagresFolderTest, RefusedProtocolos) {
  struct Case {
    const char* protocolo;
    const char* error;
  };
  // 2147483648 is one more than the largest number the accepted cases use, which pins the limit to
  // a signed 32-bit integer. A leading space is refused although a leading plus sign is accepted.
  // Backslashes and "C:" are refused too, even though POSIX paths treat them as ordinary
  // characters in a name. An empty code must not pass either: joining an empty element would drop
  // the code's level from the path.
  const Case kCases[] = {
      {"1234/2024-ab", "'ab' is not a valid integer value for Integer type"},
      {"1234/2024-", "'' is not a valid integer value for Integer type"},
      {"1234/2024-5a", "'5a' is not a valid integer value for Integer type"},
      {"1234/2024- 5", "' 5' is not a valid integer value for Integer type"},
      {"1234/2024-2147483648", "'2147483648' is not a valid integer value for Integer type"},
      {"1234", "Protocolo inválido: \"1234\" (esperado no formato código/ano-número)"},
      {"1234/2024", "Protocolo inválido: \"1234/2024\" (esperado no formato código/ano-número)"},
      {"", "Protocolo inválido: \"\" (esperado no formato código/ano-número)"},
      {"../2024-05", "Protocolo inválido: \"../2024-05\" (a parte \"..\" não pode ser usada como nome de pasta)"},
      {"1234/..-05", "Protocolo inválido: \"1234/..-05\" (a parte \"..\" não pode ser usada como nome de pasta)"},
      {"./2024-05", "Protocolo inválido: \"./2024-05\" (a parte \".\" não pode ser usada como nome de pasta)"},
      {"/2024-05", "Protocolo inválido: \"/2024-05\" (a parte \"\" não pode ser usada como nome de pasta)"},
      {"a\\..\\b/2024-05",
       "Protocolo inválido: \"a\\..\\b/2024-05\" (a parte \"a\\..\\b\" não pode ser usada como nome de pasta)"},
      {"C:/2024-05", "Protocolo inválido: \"C:/2024-05\" (a parte \"C:\" não pode ser usada como nome de pasta)"},
      {"1234/x\\y-05", "Protocolo inválido: \"1234/x\\y-05\" (a parte \"x\\y\" não pode ser usada como nome de pasta)"},
      {"12\n34/2024-05",
       "Protocolo inválido: \"12\n34/2024-05\" (a parte \"12\n34\" não pode ser usada como nome de pasta)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.protocolo);
    try {
      SagresFolder("/raiz", c.protocolo);
      // Reached only when no exception was thrown. ADD_FAILURE records the failure without leaving
      // the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// Changes the environment of the test process itself, unlike the host tests below, which hand
// their variables to a child process. Both results are therefore taken first and compared after
// HOME has been put back.
TEST(SagresFolderTest, RootDefaultsToTheWineDrive) {
  TempDir home;
  const char* home_before = std::getenv("HOME");
  // A copy is needed: the pointer getenv returned may no longer be valid once setenv has changed
  // the variable.
  const std::string saved_home = home_before != nullptr ? home_before : "";
  setenv("HOME", home.str().c_str(), 1);
  unsetenv(settings::kSagresRoot);
  const fs::path by_default = SagresRoot();
  setenv(settings::kSagresRoot, "/outra/raiz", 1);
  const fs::path configured = SagresRoot();
  unsetenv(settings::kSagresRoot);
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(by_default, home.path() / ".wine" / "drive_c");
  EXPECT_EQ(configured, fs::path("/outra/raiz"));
}

// The host as the browser runs it, with the simulator as HR back-end.
class DescompactarSagresHostTest : public ::testing::Test {
 protected:
  // The simulator's script is built from the archives and the token, which works because members
  // are initialised in the order of their declaration and sim_ is declared last. Each key under
  // "arquivos" is the file id a test sends as command_id. "nao-existe" is deliberately not among
  // them, so that asking for it gives a 404.
  DescompactarSagresHostTest()
      : sim_({{"auth", {{"token", token_}, {"tenant_id", "prefeitura"}}},
              {"arquivos",
               {{"ok", {{"base64", testing::Base64(kZip, false, true)}}},
                {"vazio", {{"base64", testing::Base64(testing::MakeZip({}), false, true)}}},
                {"danificado", {{"text", "isto não é um zip"}}},
                {"escape", {{"base64", testing::Base64(kZipSlip, false, true)}}},
                {"bomba", {{"base64", testing::Base64(kZipBomb, false, true)}}},
                {"crc", {{"base64", testing::Base64(kZipBadCrc, false, true)}}},
                {"link", {{"base64", testing::Base64(kZipThroughLink, false, true)}}}}}}) {
    // Only the folder for 2024, 1234 and 5 exists beforehand. The command does not create a
    // missing import folder, which the "folder absent" case checks with the year 2023.
    fs::create_directories(root_.path() / Folha("2024", "1234", "5"));
  }

  // Relative to the Sagres root. The number is given as the command prints it, "5" for a protocolo
  // ending in "05".
  static fs::path Folha(const std::string& ano, const std::string& codigo, const std::string& numero) {
    return fs::path("ValidadorSagres" + ano) / codigo / "importacao" / numero / "folha";
  }

  // Runs one message through the host and returns its one reply.
  json Run(const json& message, const std::map<std::string, std::string>& env_changes = {}) {
    testing::RunOptions o;
    o.stdin_chunks = {testing::Frame(message.dump())};
    o.cwd = work_.str();
    // Every address and folder points into the fixture, and ORVO_SETTINGS names a file that is
    // never created, so the run takes its configuration from these variables.
    o.env = {{"ORVO_HR_URL", sim_.url()},
             {"ORVO_CA_FILE", sim_.ca_file()},
             {"ORVO_SAGRES_ROOT", root_.str()},
             {"ORVO_DOCUMENTS_DIR", work_.str()},
             {"ORVO_SETTINGS", (work_.path() / "absent.json").string()},
             {"ORVO_HTTP_STALL_TIMEOUT", "20"}};
    // Comes after the defaults so that a case can replace one of them, as the stall test does when
    // it sets a timeout of 1 instead of 20.
    o.Overlay(env_changes);
    o.timeout = std::chrono::seconds(60);
    testing::RunResult r = testing::Run(testing::HostBinary(), o);
    // A refused command also ends with exit code 0; the failure is told in the reply alone.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto frames = testing::ParseFrames(r.out);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. That is why the return below has to cope with an empty list.
    EXPECT_EQ(frames.size(), 1u) << r.out;
    // The token must not surface anywhere the run leaves text.
    EXPECT_EQ(r.out.find(token_), std::string::npos);
    EXPECT_EQ(r.err.find(token_), std::string::npos);
    EXPECT_EQ(ReadFile(work_.path() / "native.app.orvo.log").find(token_), std::string::npos);
    // Without a frame the result is a null value, which differs from any Reply, so the caller's
    // comparison fails instead of the parser throwing.
    return frames.empty() ? json() : json::parse(frames[0]);
  }

  // protocolo is a json value and not a string so that a test can send null.
  json Message(const std::string& command_id, const json& protocolo) const {
    return {{"command_id", command_id},
            {"command_type", "descompactar_sagres_validador_1.5"},
            {"token", token_},
            {"protocolo", protocolo}};
  }

  // Holds all the fields of a reply. Callers compare the whole object, so an extra or missing
  // field fails the test as well.
  static json Reply(const std::string& command_id, bool success, const std::string& message,
                    const std::string& description) {
    return {{"command_id", command_id}, {"success", success}, {"message", message}, {"description", description}};
  }

  std::vector<std::string> RootTree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      out.push_back(fs::relative(e.path(), root_.path()).generic_string());
    }
    // Directory iteration has no specified order; sorting makes the list comparable with a literal
    // one.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Files of the import folder, hidden ones included.
  std::vector<std::string> FolhaFiles() const {
    std::vector<std::string> out;
    // The iterator does not follow directory links by default, so a linked "sub" is listed as one
    // name and its target is not entered.
    for (const auto& e : fs::recursive_directory_iterator(root_.path() / Folha("2024", "1234", "5"))) {
      // Purely lexical on purpose: fs::relative resolves symbolic links, and would turn the linked
      // "sub" of the hostile archive test into a path outside the folder.
      out.push_back(e.path().lexically_relative(root_.path() / Folha("2024", "1234", "5")).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // antes.txt is intact and comes first, so the test can tell that entries before the damaged one
  // stay written. a.txt then carries a checksum that does not match its 2000 bytes.
  static std::string WithBadCrc() {
    std::string zip = testing::MakeZip({{"antes.txt", "1"}, {"a.txt", std::string(2000, 'a')}});
    testing::PatchEntry(zip, "a.txt", 0xDEADBEEF, std::nullopt);
    return zip;
  }

  const std::string kZip =
      testing::MakeZip({{"folha.txt", "salários"}, {"sub/", "", testing::ZipEntry::kFolder}, {"sub/a.txt", "a"}});
  // Four steps up from folha end in ValidadorSagres2024, so an escaped fora.txt would show up in
  // RootTree. The harmless bom.txt comes first to show that a refused name stops the whole archive
  // before anything is written.
  const std::string kZipSlip = testing::MakeZip({{"bom.txt", "1"}, {"../../../../fora.txt", "x"}});
  // Each entry is 3000 bytes unpacked, 6000 together: under a limit of 5000 each would fit alone,
  // and only the sum is too large.
  const std::string kZipBomb = testing::MakeZip({{"um.txt", std::string(3000, 0)}, {"dois.txt", std::string(3000, 0)}});
  const std::string kZipBadCrc = WithBadCrc();
  const std::string kZipThroughLink = testing::MakeZip({{"antes.txt", "1"}, {"sub/x.txt", "x"}});
  const std::string token_ = testing::TokenForSlug("prefeitura");
  TempDir work_;
  TempDir root_;
  // Must stay the last member: its initialiser reads the archives and token_ above, which would
  // not be constructed yet if it were declared before them.
  testing::HrSimulator sim_;
};

TEST_F(DescompactarSagresHostTest, DownloadsAndUnpacksIntoTheImportFolder) {
  // The command_id does double duty: it identifies the reply and is sent to the back-end as
  // ArquivoId, as the request body below shows.
  EXPECT_EQ(Run(Message("ok", "1234/2024-05")),
            Reply("ok", true, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso"));
  const fs::path folha = root_.path() / Folha("2024", "1234", "5");
  EXPECT_EQ(ReadFile(folha / "folha.txt"), "salários");
  EXPECT_EQ(ReadFile(folha / "sub" / "a.txt"), "a");
  // Neither the archive's scratch file nor an entry's is left.
  EXPECT_EQ(FolhaFiles(), (std::vector<std::string>{"folha.txt", "sub", "sub/a.txt"}));

  const auto requests = sim_.Requests();
  // Fatal, because the following lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/empresa/SfArquivoService/DownloadFileSagres/");
  EXPECT_EQ(requests[0]["body"], R"({"ArquivoId":"ok"})");
  EXPECT_EQ(testing::Header(requests[0], "tenant_id"), "prefeitura");
  EXPECT_EQ(testing::Header(requests[0], "Authorization"), "Bearer " + token_);
}

// The message code tells the stages apart: UNKNOWN_PATH for a missing import folder,
// DESCOMPACTAR_ARQUIVO for an archive that cannot be unpacked, ERROR_UNZIP_FILE for a bad
// protocolo or a failed download.
TEST_F(DescompactarSagresHostTest, ReplyForEveryOutcome) {
  // The year is the only part that differs from the folder made by the constructor. The message
  // carries "05" while the path in the reply ends in 5/folha.
  const std::string ausente = (root_.path() / Folha("2023", "1234", "5")).string();
  const std::string uri = sim_.url() + "/SfArquivoService/DownloadFileSagres/";
  struct Case {
    const char* name;
    json message;
    json reply;
  };
  const Case kCases[] = {
      {"archive without entries", Message("vazio", "1234/2024-05"),
       Reply("vazio", true, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso")},
      {"folder absent", Message("ok", "1234/2023-05"),
       Reply("ok", false, "UNKNOWN_PATH", "Caminho não encontrado: " + ausente)},
      {"damaged archive", Message("danificado", "1234/2024-05"),
       Reply("danificado", false, "DESCOMPACTAR_ARQUIVO",
             "Erro ao descompactar arquivo: Arquivo zip inválido: Not a zip archive")},
      {"entry escaping the folder", Message("escape", "1234/2024-05"),
       Reply("escape", false, "DESCOMPACTAR_ARQUIVO",
             "Erro ao descompactar arquivo: Arquivo zip recusado: a entrada \"../../../../fora.txt\" contém \"..\" "
             "e seria gravada fora da pasta de destino")},
      {"file unknown to the back-end", Message("nao-existe", "1234/2024-05"),
       Reply("nao-existe", false, "ERROR_UNZIP_FILE",
             "XData server request error.\r\nUri: " + uri +
                 "\r\nStatus code: 404\r\nError Code: NotFound\r\nArquivo nao-existe não encontrado")},
      {"no protocolo", Message("ok", nullptr),
       Reply("ok", false, "ERROR_UNZIP_FILE", "Nullable: Cannot convert SNull into string")},
      {"number that is not", Message("ok", "1234/2024-ab"),
       Reply("ok", false, "ERROR_UNZIP_FILE", "'ab' is not a valid integer value for Integer type")},
      {"protocolo without year", Message("ok", "1234"),
       Reply("ok", false, "ERROR_UNZIP_FILE", "Protocolo inválido: \"1234\" (esperado no formato código/ano-número)")},
      {"protocolo climbing out", Message("ok", "../2024-05"),
       Reply("ok", false, "ERROR_UNZIP_FILE",
             "Protocolo inválido: \"../2024-05\" (a parte \"..\" não pode ser usada como nome de pasta)")},
  };
  // The cases share one root folder and one simulator, so the checks after the loop cover the sum
  // of all runs. A case that writes files would break them.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.message), c.reply);
  }
  // Nothing was written and no folder created by any of them.
  EXPECT_EQ(RootTree(), (std::vector<std::string>{
                            "ValidadorSagres2024", "ValidadorSagres2024/1234", "ValidadorSagres2024/1234/importacao",
                            "ValidadorSagres2024/1234/importacao/5", "ValidadorSagres2024/1234/importacao/5/folha"}));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "fora.txt"));
  // Every command downloaded first, the missing protocolo included.
  EXPECT_EQ(sim_.Requests().size(), std::size(kCases));
}

// These failures put the generic text in message and the reason in description, whereas the
// command's own failures put a code in message.
TEST_F(DescompactarSagresHostTest, ClientFailuresTakeTheGenericPathBeforeAnyRequest) {
  const std::string generic =
      "Erro ao processar o comando. command_id: ok, command_type: descompactar_sagres_validador_1.5";
  json bad_token = Message("ok", "1234/2024-05");
  bad_token["token"] = "nao.e.um.token";
  struct Case {
    const char* name;
    json message;
    std::map<std::string, std::string> env;
    std::string description;
  };
  // The address in clear keeps the simulator's host, port and path and changes only the scheme, so
  // the scheme is what gets it refused.
  const Case kCases[] = {
      {"unreadable token", bad_token, {}, "Invalid token"},
      {"no back-end address",
       Message("ok", "1234/2024-05"),
       {{"ORVO_HR_URL", ""}},
       "Endereço do servidor de RH não configurado: defina ORVO_HR_URL (por exemplo https://rh.example/empresa)"},
      {"address in clear",
       Message("ok", "1234/2024-05"),
       {{"ORVO_HR_URL", "http://127.0.0.1:" + std::to_string(sim_.port()) + "/empresa"}},
       "Valor inválido para a configuração ORVO_HR_URL: o endereço deve começar com https://"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.message, c.env), Reply("ok", false, generic, c.description));
  }
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(DescompactarSagresHostTest, ArchiveIsKeptInTheImportFolderOnlyWhileTheCommandRuns) {
  // The back-end waits before answering: the scratch file is there meanwhile.
  sim_.SetFaults({{"DownloadFileSagres", {{"delay", 3}}}});
  json reply;
  // Run blocks until the host has ended, so it needs a thread of its own while this one watches
  // the folder. reply is written by that thread and may be read only after the join.
  std::thread run([&] { reply = Run(Message("ok", "1234/2024-05")); });
  std::vector<std::string> seen;
  // Bounds the wait, so the test fails instead of hanging when no scratch file ever appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The host creates and removes files during the scan, so the error_code overloads are used: an
    // error ends this pass, and the next one tries again.
    for (fs::directory_iterator it(root_.path() / Folha("2024", "1234", "5"), ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Matches names that start with the prefix. The loop stops after the first pass that finds
      // one, so seen holds what was there at a single moment.
      if (name.rfind(".orvo-", 0) == 0) seen.push_back(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Has to come before the ASSERT below: leaving the test with the thread still joinable would
  // terminate the process.
  run.join();
  EXPECT_EQ(reply, Reply("ok", true, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(FolhaFiles(), (std::vector<std::string>{"folha.txt", "sub", "sub/a.txt"}));
}

TEST_F(DescompactarSagresHostTest, HostileArchivesAndAnswersAreRefused) {
  TempDir outside;
  const fs::path folha = root_.path() / Folha("2024", "1234", "5");
  // "sub" already exists as a link when the archives arrive, so writing sub/x.txt through it would
  // land in outside.
  fs::create_directory_symlink(outside.path(), folha / "sub");
  const std::string uri = sim_.url() + "/SfArquivoService/DownloadFileSagres/";
  struct Case {
    const char* name;
    json message;
    std::map<std::string, std::string> env;
    json reply;
  };
  // The cases run in this order on the same folder. The bomb archive appears twice: its 6000 bytes
  // are refused under a limit of 5000 and accepted under one of exactly 6000, so the limit itself
  // is still allowed. The 60-byte answer limit stops the back-end's error text but not a download.
  const Case kCases[] = {
      {"declared size over the limit",
       Message("bomba", "1234/2024-05"),
       {{"ORVO_UNZIP_MAX_BYTES", "5000"}},
       Reply("bomba", false, "DESCOMPACTAR_ARQUIVO",
             "Erro ao descompactar arquivo: Arquivo zip recusado: as entradas somam 6000 bytes descompactadas, mais "
             "que o limite de 5000 bytes (configuração ORVO_UNZIP_MAX_BYTES)")},
      {"entry failing its CRC",
       Message("crc", "1234/2024-05"),
       {},
       Reply("crc", false, "DESCOMPACTAR_ARQUIVO",
             "Erro ao descompactar arquivo: Arquivo zip danificado na entrada a.txt: CRC error")},
      {"folder that is a link",
       Message("link", "1234/2024-05"),
       {},
       Reply("link", false, "DESCOMPACTAR_ARQUIVO",
             "Erro ao descompactar arquivo: Arquivo zip recusado: a entrada \"sub/x.txt\" seria gravada através do "
             "link simbólico \"sub\" da pasta de destino")},
      {"back-end answer over the limit",
       Message("nao-existe", "1234/2024-05"),
       {{"ORVO_HR_MAX_ANSWER_BYTES", "60"}},
       Reply("nao-existe", false, "ERROR_UNZIP_FILE",
             "A resposta de " + uri + " passa do limite de 60 bytes (configuração ORVO_HR_MAX_ANSWER_BYTES)")},
      {"download is not bound by the answer limit",
       Message("bomba", "1234/2024-05"),
       {{"ORVO_HR_MAX_ANSWER_BYTES", "60"}, {"ORVO_UNZIP_MAX_BYTES", "6000"}},
       Reply("bomba", true, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso")},
  };
  // Runs of zeros compress well. If the archive were 60 bytes or less, the last case would pass
  // without showing that downloads are exempt from the answer limit.
  ASSERT_GT(kZipBomb.size(), 60u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.message, c.env), c.reply);
  }
  // Only the entry checked before the CRC failure and the two of the archive
  // within its limit were written; no scratch file is left, nothing outside.
  EXPECT_EQ(FolhaFiles(), (std::vector<std::string>{"antes.txt", "dois.txt", "sub", "um.txt"}));
  EXPECT_EQ(ReadFile(folha / "antes.txt"), "1");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

// The back-end stays silent for 60 seconds and the host gives up after 1. Like other download
// failures this ends in ERROR_UNZIP_FILE, and the description names the timeout that was
// configured.
TEST_F(DescompactarSagresHostTest, BackEndThatStallsEndsTheCommand) {
  sim_.SetFaults({{"DownloadFileSagres", {{"delay", 60}}}});
  const json reply = Run(Message("ok", "1234/2024-05"), {{"ORVO_HTTP_STALL_TIMEOUT", "1"}});
  EXPECT_EQ(reply, Reply("ok", false, "ERROR_UNZIP_FILE",
                         "Erro de comunicação com " + sim_.url() +
                             "/SfArquivoService/DownloadFileSagres/: nenhum dado trocado com o servidor em 1 s"));
}

}  // namespace
}  // namespace orvo
