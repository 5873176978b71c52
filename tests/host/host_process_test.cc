// Drives the built executable as a browser does: frames on stdin, frames back
// on stdout, one run per message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "hrapi/hr_simulator.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

using testing::Frame;
using testing::ParseFrames;
using testing::RunOptions;
using testing::RunResult;

std::string Prefix(std::int32_t n) {
  std::string p(4, '\0');
  const auto u = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return p;
}

class HostProcessTest : public ::testing::Test {
 protected:
  RunResult RunHost(std::vector<std::string> chunks, std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                    const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.stdin_chunks = std::move(chunks);
    o.pause_between_chunks = pause;
    o.cwd = work_.str();
    o.env["ORVO_DOCUMENTS_DIR"] = docs_.str();
    o.env["ORVO_SETTINGS"] = (work_.path() / "absent.json").string();
    o.env["XDG_STATE_HOME"] = state_.str();
    o.env["XDG_DATA_HOME"] = (state_.path() / "data").string();
    for (const auto& [k, v] : env) o.env[k] = v;
    o.timeout = std::chrono::seconds(60);
    return testing::Run(testing::HostBinary(), o);
  }

  std::vector<std::string> ErrorFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(docs_.path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  testing::TempDir work_;
  testing::TempDir docs_;
  testing::TempDir state_;
};

TEST_F(HostProcessTest, RefusalTable) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string command_id;
    std::string description;        // "*" = any non-empty text
    std::string error_file_prefix;  // empty = no error file
  };
  const std::string kTooMany = R"({"command_id":"9","command_type":"nao_existe_1.5","token":"t"})";
  const Case kCases[] = {
      {"json null", {Frame("null")}, "", "", ""},
      {"malformed json", {Frame("{\"command_id\":")}, "", "*", ""},
      {"array", {Frame("[1]")}, "", "*", ""},
      {"numeric command_id", {Frame(R"({"command_id":5})")}, "", "*", ""},
      {"numeric protocolo", {Frame(R"({"command_id":"1","protocolo":1})")}, "", "*", ""},
      {"empty command_id",
       {Frame(R"({"command_id":"","command_type":"x"})")},
       "",
       "Identificador do comando não pode ser vazio",
       ""},
      {"missing command_id", {Frame(R"({"command_type":"x"})")}, "", "Identificador do comando não pode ser vazio", ""},
      {"unknown type", {Frame(kTooMany)}, "9", "Comando inválido: nao_existe_1.5", "OrvoAgenteError_nao_existe_1.5_"},
      {"case differs",
       {Frame(R"({"command_id":"2","command_type":"Assinar_eventos_1.5"})")},
       "2",
       "Comando inválido: Assinar_eventos_1.5",
       "OrvoAgenteError_Assinar_eventos_1.5_"},
      {"other version",
       {Frame(R"({"command_id":"3","command_type":"assinar_eventos_1.4"})")},
       "3",
       "Comando inválido: assinar_eventos_1.4",
       "OrvoAgenteError_assinar_eventos_1.4_"},
      {"zero and negative prefixes skipped", {Prefix(0) + Prefix(-1) + Prefix(INT32_MIN) + Frame("null")}, "", "", ""},
      {"frame cut short", {Prefix(100) + "{\"command_id\":\"1\",\"comm"}, "", "*", ""},
      {"only the first message is answered", {Frame("null") + Frame(kTooMany)}, "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : std::filesystem::directory_iterator(docs_.path())) std::filesystem::remove(f.path());
    RunResult r = RunHost(c.input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    std::string rest;
    auto frames = ParseFrames(r.out, &rest);
    ASSERT_EQ(frames.size(), 1u) << r.out;
    EXPECT_TRUE(rest.empty());
    auto j = nlohmann::json::parse(frames[0]);
    // Members and their order are part of the wire format.
    ASSERT_EQ(frames[0].rfind("{\"command_id\":", 0), 0u);
    EXPECT_EQ(j["command_id"], c.command_id);
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["message"], "Mensagem inválida");
    if (c.description == "*") {
      EXPECT_FALSE(j["description"].get<std::string>().empty());
    } else {
      EXPECT_EQ(j["description"], c.description);
    }
    auto files = ErrorFiles();
    if (c.error_file_prefix.empty()) {
      EXPECT_TRUE(files.empty());
    } else {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].rfind(c.error_file_prefix, 0), 0u) << files[0];
    }
  }
}

TEST_F(HostProcessTest, FrameSplitAcrossManySmallWrites) {
  const std::string frame = Frame(R"({"command_id":"abc","command_type":"x_1.5","token":"t","extra":[1,2,3]})");
  std::vector<std::string> chunks;
  for (char ch : frame) chunks.emplace_back(1, ch);
  RunResult r = RunHost(chunks, std::chrono::milliseconds(2));
  auto frames = ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(
      frames[0],
      R"({"command_id":"abc","success":false,"message":"Mensagem inválida","description":"Comando inválido: x_1.5"})");
}

TEST_F(HostProcessTest, AccentsAndControlCharactersInReplyAndSanitisedErrorFile) {
  const std::string type = "a/b\\c:\xC3\xA7\x01";
  const std::string body = "{\"command_id\":\"\xC3\xA7\",\"command_type\":\"a/b\\\\c:\xC3\xA7\\u0001\"}";
  RunResult r = RunHost({Frame(body)});
  std::string rest;
  auto frames = ParseFrames(r.out, &rest);
  ASSERT_EQ(frames.size(), 1u);
  // The prefix counts bytes: "ç" is two.
  EXPECT_EQ(frames[0],
            "{\"command_id\":\"\xC3\xA7\",\"success\":false,\"message\":\"Mensagem inv\xC3\xA1lida\","
            "\"description\":\"Comando inv\xC3\xA1lido: a/b\\\\c:\xC3\xA7\\u0001\"}");
  auto files = ErrorFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("OrvoAgenteError_a_b_c_\xC3\xA7__", 0), 0u) << files[0];
  EXPECT_EQ(testing::ReadFile(docs_.path() / files[0]), "Comando inv\xE1lido: a/b\\c:\xE7\x01\r\n");
}

TEST_F(HostProcessTest, EndOfInputWithoutMessageEndsTheRunSilently) {
  for (const std::vector<std::string>& input :
       {std::vector<std::string>{}, {Prefix(0)}, {std::string("\x05\x00", 2)}}) {
    RunResult r = RunHost(input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(HostProcessTest, LengthPrefixOverTheBrowserLimitIsRefusedUnread) {
  constexpr std::int32_t kLimit64 = 64 * 1024 * 1024;
  const std::string over = "Mensagem de " + std::to_string(kLimit64 + 1) + " bytes maior que o limite de " +
                           std::to_string(kLimit64) + " bytes (64 MiB) de uma mensagem do navegador";
  struct Case {
    const char* name;
    std::int32_t length;
    std::string description;  // "*" = any text other than the limit's
  };
  const Case kCases[] = {
      {"one byte over the limit", kLimit64 + 1, over},
      {"2 GiB", INT32_MAX,
       "Mensagem de " + std::to_string(INT32_MAX) + " bytes maior que o limite de " + std::to_string(kLimit64) +
           " bytes (64 MiB) de uma mensagem do navegador"},
      // At the limit the frame is read as it comes, and here it is cut short.
      {"at the limit", kLimit64, "*"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunHost({Prefix(c.length) + "{\"command_id\":\"1\"}  "});
    auto frames = ParseFrames(r.out);
    ASSERT_EQ(frames.size(), 1u);
    auto j = nlohmann::json::parse(frames[0]);
    EXPECT_EQ(j["message"], "Mensagem inválida");
    if (c.description == "*") {
      EXPECT_EQ(j["description"].get<std::string>().find("limite"), std::string::npos) << j["description"];
    } else {
      EXPECT_EQ(j["description"], c.description);
    }
  }

  // A whole frame of exactly 64 MiB is read and handled.
  const std::string head = R"({"command_id":"grande","command_type":"x_1.5","pad":")";
  std::string body = head + std::string(static_cast<std::size_t>(kLimit64) - head.size() - 2, 'p') + "\"}";
  ASSERT_EQ(body.size(), static_cast<std::size_t>(kLimit64));
  RunResult r = RunHost({Frame(body)});
  body.clear();
  auto frames = ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(
      frames[0],
      R"({"command_id":"grande","success":false,"message":"Mensagem inválida","description":"Comando inválido: x_1.5"})");
}

TEST_F(HostProcessTest, RefusalIsKeptWhenTheErrorFileNameIsLongOrTheFileCannotBeWritten) {
  const std::string type = std::string(300, 't') + "_1.5";
  const std::string body = R"({"command_id":"longo","command_type":")" + type + "\"}";
  const std::string expected =
      R"({"command_id":"longo","success":false,"message":"Mensagem inválida","description":"Comando inválido: )" +
      type + "\"}";
  RunResult r = RunHost({Frame(body)});
  auto frames = ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], expected);
  auto files = ErrorFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("OrvoAgenteError_tttt", 0), 0u) << files[0];

  // Documents under a regular file: no error file can be made, and the reply is still the refusal.
  testing::TempDir::WriteTo(work_.path() / "arquivo", "");
  r = RunHost({Frame(body)}, std::chrono::milliseconds(0),
              {{"ORVO_DOCUMENTS_DIR", (work_.path() / "arquivo" / "docs").string()}});
  frames = ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], expected);
  EXPECT_NE(testing::ReadFile(work_.path() / "native.app.orvo.log").find("Arquivo de erro não gravado"),
            std::string::npos);
}

TEST_F(HostProcessTest, LogFileInWorkingFolderAndSupportCommands) {
  RunHost({Frame("null")});
  EXPECT_TRUE(std::filesystem::exists(work_.path() / "native.app.orvo.log"));

  RunOptions o;
  o.args = {"--version"};
  RunResult v = testing::Run(testing::HostBinary(), o);
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_NE(v.out.find("native.app.orvo 1.5"), std::string::npos);

  // Browser arguments start the host rather than a subcommand.
  RunOptions b;
  b.args = {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "--parent-window=0"};
  b.stdin_chunks = {Frame("null")};
  b.cwd = work_.str();
  RunResult h = testing::Run(testing::HostBinary(), b);
  EXPECT_EQ(ParseFrames(h.out).size(), 1u);
}

TEST_F(HostProcessTest, UnwritableLogInTheWorkingFolderGoesToTheStateFolder) {
  std::filesystem::create_directory(work_.path() / "native.app.orvo.log");  // a folder where the file should be
  RunResult r = RunHost({Frame("null")});
  EXPECT_EQ(ParseFrames(r.out).size(), 1u);
  EXPECT_NE(testing::ReadFile(state_.path() / "native.app.orvo" / "native.app.orvo.log").find("Mensagem recusada"),
            std::string::npos);
}

TEST_F(HostProcessTest, LogFolderSetting) {
  const std::filesystem::path logs = work_.path() / "logs" / "novo";
  RunResult r = RunHost({Frame("null")}, std::chrono::milliseconds(0), {{"ORVO_LOG_DIR", logs.string()}});
  EXPECT_EQ(ParseFrames(r.out).size(), 1u);
  EXPECT_NE(testing::ReadFile(logs / "native.app.orvo.log").find("Mensagem recusada"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "native.app.orvo.log"));

  // A log folder that cannot be made: the run still answers, and says so on stderr.
  testing::TempDir::WriteTo(work_.path() / "arquivo", "");
  r = RunHost({Frame("null")}, std::chrono::milliseconds(0),
              {{"ORVO_LOG_DIR", (work_.path() / "arquivo" / "x").string()}});
  EXPECT_EQ(ParseFrames(r.out).size(), 1u);
  EXPECT_NE(r.err.find("native.app.orvo.log"), std::string::npos) << r.err;
}

// Text repeats unit up to n bytes.
std::string Text(const std::string& unit, std::size_t n) {
  std::string s;
  while (s.size() + unit.size() <= n) s += unit;
  return s;
}

// LoggedWhole returns the whole text the host logged for a cut reply member.
std::string LoggedWhole(const std::string& log, const std::string& member) {
  const std::string key = "Texto completo de " + member + " (command_id ";
  const auto at = log.find(key);
  if (at == std::string::npos) return {};
  const auto start = log.find("): ", at) + 3;
  return log.substr(start, log.find('\n', start) - start);
}

constexpr std::size_t kLimit = std::size_t{1024} * 1024;

TEST_F(HostProcessTest, ReplyOverOneMebibyteIsCutAndTheWholeTextLogged) {
  // The query command with a 2 MB protocol and no batch on the HR back-end:
  // ERROR_CONSULT, whose description holds the protocol at least twice.
  const std::string token = testing::TokenForSlug("acme");
  testing::HrSimulator hr({{"auth", {{"token", token}, {"tenant_id", "acme"}}},
                           {"lotes", nlohmann::json::array()},
                           {"xml_gerado", nlohmann::json::object()}});
  const std::string protocolo = "1.2." + Text("0123456789", std::size_t{2} * 1024 * 1024);
  const nlohmann::json msg = {{"command_id", "cmd-grande"},
                              {"command_type", "consultar_protocolo_1.5"},
                              {"token", token},
                              {"protocolo", protocolo}};
  RunResult r = RunHost({Frame(msg.dump())}, std::chrono::milliseconds(0),
                        {{"ORVO_HR_URL", hr.url()}, {"ORVO_CA_FILE", hr.ca_file()}});
  std::string rest;
  auto frames = ParseFrames(r.out, &rest);
  ASSERT_EQ(frames.size(), 1u) << r.err;
  EXPECT_TRUE(rest.empty());
  EXPECT_LE(frames[0].size(), kLimit);
  auto j = nlohmann::json::parse(frames[0]);
  EXPECT_EQ(j["command_id"], "cmd-grande");
  EXPECT_EQ(j["success"], false);
  EXPECT_EQ(j["message"], "ERROR_CONSULT");
  const std::string description = j["description"];
  const std::string prefix = "Erro ao consultar o protocolo: " + protocolo.substr(0, 1000);
  EXPECT_EQ(description.rfind(prefix, 0), 0u) << description.substr(0, 200);

  const std::string whole = LoggedWhole(testing::ReadFile(work_.path() / "native.app.orvo.log"), "description");
  ASSERT_GT(whole.size(), 2 * protocolo.size());
  const auto second = whole.find(protocolo, whole.find(protocolo) + 1);
  EXPECT_NE(second, std::string::npos) << "the protocol is not twice in the logged description";
  const std::string marker =
      " [\xE2\x80\xA6] (texto cortado: " + std::to_string(whole.size()) + " bytes; texto completo no log)";
  ASSERT_GE(description.size(), marker.size());
  EXPECT_EQ(description.substr(description.size() - marker.size()), marker);
  EXPECT_EQ(whole.compare(0, description.size() - marker.size(), description, 0, description.size() - marker.size()),
            0);
}

TEST_F(HostProcessTest, HugeCommandIdIsCutInTheRefusal) {
  const std::string id = Text("\xC3\xA7", 2 * 1024 * 1024 + 1);
  const nlohmann::json msg = {{"command_id", id}, {"command_type", "nao_existe_1.5"}};
  RunResult r = RunHost({Frame(msg.dump())});
  auto frames = ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_LE(frames[0].size(), kLimit);
  auto j = nlohmann::json::parse(frames[0]);
  EXPECT_EQ(j["message"], "Mensagem inválida");
  EXPECT_EQ(j["description"], "Comando inválido: nao_existe_1.5");
  const std::string cut = j["command_id"];
  const std::string marker =
      " [\xE2\x80\xA6] (texto cortado: " + std::to_string(id.size()) + " bytes; texto completo no log)";
  ASSERT_GT(cut.size(), marker.size());
  EXPECT_EQ(cut.substr(cut.size() - marker.size()), marker);
  EXPECT_EQ(id.compare(0, cut.size() - marker.size(), cut, 0, cut.size() - marker.size()), 0);
  EXPECT_EQ(LoggedWhole(testing::ReadFile(work_.path() / "native.app.orvo.log"), "command_id"), id);
}

}  // namespace
}  // namespace orvo
