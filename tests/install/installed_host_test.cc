// The agent installed with `cmake --install` into a folder it cannot write,
// started as the browser starts it (working folder = the program folder):
// the sign command still logs, writes its event files and answers, with the
// log under $XDG_STATE_HOME and Docs/ under $XDG_DATA_HOME, and nothing new
// appears in the installed tree.
//
// The folder is made really read-only: by mode bits for a normal user; for
// root, whom mode bits do not stop, by a read-only bind mount in a private
// mount namespace (unshare -m), else by running the host as user 65534
// (setpriv). When none of these works the test is skipped with the reason,
// which CTest reports as skipped, not passed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "esocial/esocial_fixture.h"
#include "hrapi/hr_simulator.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kRaiz[] = "11222333";
const char kSenha[] = "senha-do-pfx";

// FindProgram returns the full path of name on PATH, or empty.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

enum class Way { kModeBits, kBindMount, kOtherUser };

const char* WayName(Way w) {
  switch (w) {
    case Way::kModeBits: return "mode bits (a-w)";
    case Way::kBindMount: return "read-only bind mount (unshare -m)";
    case Way::kOtherUser: return "user 65534 (setpriv)";
  }
  return "?";
}

class InstalledHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new testing::TestPki(); }
  static void TearDownTestSuite() { delete pki_; }

  void TearDown() override {
    // Mode bits were taken away from the installed tree: give them back so it can be removed.
    if (way_ == Way::kModeBits) {
      for (const auto& e : fs::recursive_directory_iterator(prefix_.path())) {
        if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      }
      fs::permissions(prefix_.path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }

  fs::path ProgramFolder() const { return prefix_.path() / "usr" / "lib" / "native.app.orvo"; }

  // Command returns program and arguments that run argv under way_, in the
  // program folder, with that folder read-only.
  std::pair<std::string, std::vector<std::string>> Command(const std::vector<std::string>& argv) const {
    const std::string folder = prefix_.str();
    const std::string program = ProgramFolder().string();
    switch (way_) {
      case Way::kModeBits: return {argv[0], {argv.begin() + 1, argv.end()}};
      case Way::kBindMount: {
        // The working folder is entered after the remount, so it is the read-only one.
        const std::string script =
            "set -e; mount --bind \"$1\" \"$1\"; mount -o remount,ro,bind \"$1\" \"$1\"; "
            "cd \"$2\"; shift 2; exec \"$@\"";
        std::vector<std::string> args = {"-m", "--", "/bin/sh", "-c", script, "sh", folder, program};
        args.insert(args.end(), argv.begin(), argv.end());
        return {FindProgram("unshare"), args};
      }
      case Way::kOtherUser: {
        std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        args.insert(args.end(), argv.begin(), argv.end());
        return {FindProgram("setpriv"), args};
      }
    }
    return {};
  }

  testing::RunResult RunReadOnly(const std::vector<std::string>& argv, testing::RunOptions o) const {
    auto [program, args] = Command(argv);
    o.args = args;
    o.cwd = ProgramFolder().string();
    return testing::Run(program, o);
  }

  // Works tells whether the program folder is read-only under way_ and the
  // host runs there.
  bool Works(std::string* why) {
    testing::RunOptions o;
    o.timeout = std::chrono::seconds(30);
    const auto probe =
        RunReadOnly({"/bin/sh", "-c",
                     "if touch ./sonda 2>/dev/null; then echo gravou; rm -f ./sonda; else echo somente-leitura; fi"},
                    o);
    if (probe.out != "somente-leitura\n") {
      *why += std::string(WayName(way_)) + ": " + (probe.out.empty() ? probe.err : "folder still writable") + "; ";
      return false;
    }
    o.args.clear();
    const auto version = RunReadOnly({(ProgramFolder() / "native.app.orvo").string(), "--version"}, o);
    if (version.exit_code != 0) {
      *why += std::string(WayName(way_)) + ": host does not start: " + version.err + "; ";
      return false;
    }
    return true;
  }

  // MakeReadOnly picks the first way that really makes the folder read-only.
  bool MakeReadOnly(std::string* why) {
    if (geteuid() != 0) {
      way_ = Way::kModeBits;
      for (const auto& e : fs::recursive_directory_iterator(prefix_.path())) {
        if (e.is_directory() && !e.is_symlink()) {
          fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                          fs::perm_options::remove);
        }
      }
      return Works(why);
    }
    if (!FindProgram("unshare").empty()) {
      way_ = Way::kBindMount;
      if (Works(why)) return true;
    }
    if (!FindProgram("setpriv").empty()) {
      way_ = Way::kOtherUser;
      // The other user must reach the installed tree and own nothing in it.
      fs::permissions(prefix_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
      if (Works(why)) return true;
    }
    return false;
  }

  static testing::TestPki* pki_;
  testing::TempDir prefix_;
  testing::TempDir work_;
  Way way_ = Way::kModeBits;
};

testing::TestPki* InstalledHostTest::pki_ = nullptr;

TEST_F(InstalledHostTest, ReadOnlyInstallStillLogsAndWritesItsEventFiles) {
  // Install as a deployer would, with the schemas put beside the program.
  const char* cmake = std::getenv("ORVO_CMAKE");
  const char* build = std::getenv("ORVO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  testing::RunOptions install;
  install.args = {"--install", build, "--prefix", (prefix_.path() / "usr").string()};
  const auto installed = testing::Run(cmake != nullptr ? cmake : FindProgram("cmake"), install);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  testing::CriarSchemasEventos(ProgramFolder() / "Schemas", {"evtAdmissao"});
  const std::set<std::string> before = Tree(prefix_.path());

  std::string why;
  if (!MakeReadOnly(&why)) GTEST_SKIP() << "no way to make the install folder read-only here: " << why;
  std::cout << "install folder read-only by " << WayName(way_) << "\n";

  // Every per-user folder in the work folder; for another user, reachable by it.
  const testing::TestCert cert = pki_->Issue(testing::CertRequest{});
  testing::WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(cert, kSenha));
  testing::WriteScript(work_.path() / "askpass.sh", std::string("echo '") + kSenha + "'\n");
  const std::string a = testing::EventoId(kRaiz, 1);
  const json fixture = {
      {"auth", {{"token", testing::TokenForSlug("acme")}, {"tenant_id", "acme"}}},
      {"lotes", json::array({{{"Id", "L1"},
                              {"Status", "PENDENTE"},
                              {"EventosPendentesXmlDTO",
                               json::array({{{"Id", "E1"}, {"CodigoEvento", a}, {"Status", "PENDENTE"}}})}}})},
      {"xml_gerado", {{"E1", testing::EventoXml("evtAdmissao", a)}}}};
  testing::HrSimulator hr(fixture);
  fs::copy_file(hr.ca_file(), work_.path() / "ca.pem");
  if (way_ == Way::kOtherUser) {
    for (const auto& e : fs::recursive_directory_iterator(work_.path())) {
      fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(work_.path(), fs::perms::all, fs::perm_options::add);
  }

  testing::RunOptions o;
  o.env = {{"HOME", (work_.path() / "home").string()},
           {"XDG_STATE_HOME", (work_.path() / "state").string()},
           {"XDG_DATA_HOME", (work_.path() / "data").string()},
           {"XDG_CACHE_HOME", (work_.path() / "cache").string()},
           {"XDG_CONFIG_HOME", (work_.path() / "config").string()},
           {"ORVO_DOCUMENTS_DIR", work_.str()},
           {"ORVO_HR_URL", hr.url()},
           {"ORVO_CA_FILE", (work_.path() / "ca.pem").string()},
           {"ORVO_PKCS12_DIR", (work_.path() / "pfx").string()},
           {"ORVO_PKCS11_MODULES", "none"},
           {"ORVO_NSS_DB", "none"},
           {"ORVO_ASKPASS", (work_.path() / "askpass.sh").string()},
           {"ORVO_CERT_SERIAL", cert.serial_text}};
  // The installed settings file (beside the program) and the default folders.
  o.unset_env = {"ORVO_SETTINGS", "ORVO_DATA_DIR", "ORVO_LOG_DIR", "ORVO_DOCS_DIR", "ORVO_STATE_DIR", "ORVO_PICKER"};
  const json msg = {{"command_id", "cmd-somente-leitura"},
                    {"command_type", "assinar_eventos_1.5"},
                    {"token", testing::TokenForSlug("acme")}};
  o.stdin_chunks = {testing::Frame(msg.dump())};
  o.timeout = std::chrono::seconds(60);
  const auto r = RunReadOnly(
      {(ProgramFolder() / "native.app.orvo").string(), "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto frames = testing::ParseFrames(r.out);
  ASSERT_EQ(frames.size(), 1u) << r.err;
  const json reply = json::parse(frames[0]);
  EXPECT_EQ(reply["success"], true) << reply.dump();
  EXPECT_EQ(reply["message"], "SUCCESS_ASS_EVT");

  const fs::path log = work_.path() / "state" / "native.app.orvo" / "native.app.orvo.log";
  EXPECT_NE(testing::ReadFile(log).find("Comando iniciado: command_id=cmd-somente-leitura"), std::string::npos) << log;
  const fs::path evento = work_.path() / "data" / "native.app.orvo" / "Docs" / kRaiz / (a.substr(2) + "-S-2200-0.xml");
  EXPECT_TRUE(fs::exists(evento)) << evento;
  EXPECT_EQ(Tree(prefix_.path()), before);
}

}  // namespace
}  // namespace orvo
