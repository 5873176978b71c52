// `instalar` and `desinstalar` run as a user runs them, in a fresh home
// folder: the manifests the browsers read, written where each browser looks,
// and nothing left behind after uninstalling but what was not ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;

// Extension ids of the two browser families. Chrome ids are 32 letters from a to p. Firefox takes
// an address-like id, as here, or a braced GUID, which a later test covers.
constexpr char kChromeId[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kFirefoxId[] = "agente@orvo.example";

// Tree lists every file and folder below root, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  // Folders are listed as well as files, so an empty folder left behind makes a comparison fail.
  // The set sorts its entries, which frees the tests from the unspecified order of the iterator. A
  // root that does not exist makes the iterator throw.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Gives each test its own work folder with an empty home inside it. Settings files, profile
// folders and the XDG folder go beside home_, not in it, so Tree(home_) shows just what the
// executable, or the test on purpose, put in the home folder.
class InstalarTest : public ::testing::Test {
 protected:
  // home_ is built from work_, so work_ has to be declared first. The folder is created at once
  // because Tree needs an existing root, even in tests that expect it to stay empty.
  InstalarTest() : home_(work_.path() / "home") { fs::create_directories(home_); }

  // Agente runs the built executable with the test's home folder and nothing
  // else of the machine's user set-up; env adds to that (empty value: unset).
  RunResult Agente(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.args = args;
    // Relative profile folders on the command line resolve against this folder: "perfil" becomes
    // work_/perfil.
    o.cwd = work_.str();
    // The settings path names a file that no test creates, so no settings file plays a part unless
    // a test passes its own ORVO_SETTINGS. Ids of both families are joined with ":".
    o.env = {{"HOME", home_.string()},
             {"ORVO_SETTINGS", (work_.path() / "sem-configuracao.json").string()},
             {"ORVO_EXTENSION_IDS", std::string(kChromeId) + ":" + kFirefoxId}};
    // An XDG_CONFIG_HOME inherited from the machine would send the manifests outside home_, and
    // the path checks below would look in the wrong place.
    o.unset_env = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "ORVO_STATE_DIR"};
    // Applied after the defaults, so that what a test passes wins over them: ORVO_EXTENSION_IDS is
    // replaced, and XDG_CONFIG_HOME, unset above, can be set again.
    o.Overlay(env);
    o.timeout = std::chrono::seconds(60);
    return testing::Run(testing::HostBinary(), o);
  }

  fs::path Manifest(const fs::path& folder) const { return folder / "native.app.orvo.json"; }
  // Chrome, Chromium and Edge share one layout and differ in the folder below .config: "chromium"
  // gives home_/.config/chromium/NativeMessagingHosts/native.app.orvo.json.
  fs::path ChromiumFamily(const std::string& browser_folder) const {
    return Manifest(home_ / ".config" / browser_folder / "NativeMessagingHosts");
  }
  fs::path Firefox() const { return Manifest(home_ / ".mozilla" / "native-messaging-hosts"); }

  // ExpectManifest checks the manifest a browser reads: the host name, an
  // absolute path to this very executable, stdio, and the extensions of its
  // family in the field that family reads.
  static void ExpectManifest(const fs::path& file, bool firefox) {
    SCOPED_TRACE(file.string());
    // ASSERT leaves just this helper, not the calling test, so the caller goes on to its other
    // manifests.
    ASSERT_TRUE(fs::exists(file));
    const json m = json::parse(ReadFile(file));
    EXPECT_EQ(m.at("name"), "native.app.orvo");
    EXPECT_FALSE(m.at("description").get<std::string>().empty());
    EXPECT_EQ(m.at("type"), "stdio");
    const fs::path path = m.at("path").get<std::string>();
    EXPECT_TRUE(path.is_absolute());
    // canonical resolves symbolic links, so the manifest has to name the real file and not a link
    // to it.
    EXPECT_EQ(path, fs::canonical(testing::HostBinary()));
    if (firefox) {
      // The whole array is compared, so a duplicate or an id of the other family fails here. The
      // other family's field must be absent, not merely empty.
      EXPECT_EQ(m.at("allowed_extensions"), json::array({kFirefoxId}));
      EXPECT_FALSE(m.contains("allowed_origins"));
    } else {
      // This family takes an origin, not a bare id: scheme, id and a closing slash.
      EXPECT_EQ(m.at("allowed_origins"), json::array({std::string("chrome-extension://") + kChromeId + "/"}));
      EXPECT_FALSE(m.contains("allowed_extensions"));
    }
  }

  testing::TempDir work_;
  fs::path home_;
};

// Follows one full cycle: install, install again, uninstall, uninstall again. Each run must exit
// with 0, so repeating either command is not an error.
TEST_F(InstalarTest, InstallsEveryBrowserAgainHarmlesslyAndUninstallLeavesNothing) {
  RunResult r = Agente({"instalar"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<fs::path> chromium_family = {ChromiumFamily("google-chrome"), ChromiumFamily("chromium"),
                                                 ChromiumFamily("microsoft-edge")};
  for (const fs::path& m : chromium_family) ExpectManifest(m, false);
  ExpectManifest(Firefox(), true);
  EXPECT_NE(r.out.find("Registrado: Chromium: " + ChromiumFamily("chromium").string()), std::string::npos) << r.out;

  // Keeps the bytes of the four manifests to show that the second install leaves their content
  // unchanged.
  std::map<fs::path, std::string> first;
  for (const fs::path& m : chromium_family) first[m] = ReadFile(m);
  first[Firefox()] = ReadFile(Firefox());
  r = Agente({"instalar"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Já registrado: Firefox: " + Firefox().string()), std::string::npos) << r.out;
  for (const auto& [file, content] : first) EXPECT_EQ(ReadFile(file), content) << file;

  r = Agente({"desinstalar"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // An empty set means that the folders made on the way, such as .config/chromium and .mozilla,
  // went along with the manifests.
  EXPECT_EQ(Tree(home_), std::set<std::string>{}) << r.out;

  r = Agente({"desinstalar"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Nada a remover"), std::string::npos) << r.out;
}

TEST_F(InstalarTest, UninstallKeepsWhatIsNotOursOrNoLongerAsWritten) {
  testing::TempDir::WriteTo(home_ / ".config" / "anterior.txt", "do usuário");
  const fs::path other_host = home_ / ".mozilla" / "native-messaging-hosts" / "outro.host.json";
  testing::TempDir::WriteTo(other_host, R"({"name": "outro.host"})");

  RunResult r = Agente({"instalar"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string edited = R"({"name": "native.app.orvo", "path": "/editado/pelo/usuario"})";
  testing::TempDir::WriteTo(ChromiumFamily("chromium"), edited);

  r = Agente({"desinstalar"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Mantido: Chromium: " + ChromiumFamily("chromium").string()), std::string::npos) << r.out;
  EXPECT_EQ(Tree(home_),
            (std::set<std::string>{
                ".config", ".config/anterior.txt", ".config/chromium", ".config/chromium/NativeMessagingHosts",
                ".config/chromium/NativeMessagingHosts/native.app.orvo.json", ".mozilla",
                ".mozilla/native-messaging-hosts", ".mozilla/native-messaging-hosts/outro.host.json"}));
  EXPECT_EQ(ReadFile(ChromiumFamily("chromium")), edited);
  EXPECT_EQ(ReadFile(other_host), R"({"name": "outro.host"})");
}

// Covers two ways to change where manifests go: XDG_CONFIG_HOME takes the place of .config in the
// home folder, and --perfil-chromium adds a profile folder. The two installs build up, and one
// uninstall clears both.
TEST_F(InstalarTest, ProfileFoldersAndTheXdgConfigFolder) {
  const fs::path config = work_.path() / "config";
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.string()}};
  // A relative profile folder is taken from the current folder.
  RunResult r = Agente({"instalar", "chromium", "--perfil-chromium", "perfil"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ExpectManifest(Manifest(config / "chromium" / "NativeMessagingHosts"), false);
  ExpectManifest(Manifest(work_.path() / "perfil" / "NativeMessagingHosts"), false);
  // Naming chromium limits the install to it, and the home folder's .config must not appear beside
  // the folder that replaces it.
  EXPECT_FALSE(fs::exists(config / "google-chrome"));
  EXPECT_FALSE(fs::exists(home_ / ".config"));
  EXPECT_FALSE(fs::exists(Firefox()));

  // Profile folders alone: only they are written.
  r = Agente({"instalar", "--perfil-chromium", (work_.path() / "outro-perfil").string()}, env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ExpectManifest(Manifest(work_.path() / "outro-perfil" / "NativeMessagingHosts"), false);
  // The first run already made config/chromium, so a browser it did not touch is the one that
  // shows whether the defaults were added.
  EXPECT_FALSE(fs::exists(config / "microsoft-edge"));

  // desinstalar gets no folder names, yet has to undo both installs, including the profile folders
  // named on those earlier command lines.
  r = Agente({"desinstalar"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(fs::exists(work_.path() / "perfil"));
  EXPECT_FALSE(fs::exists(work_.path() / "outro-perfil"));
  EXPECT_EQ(Tree(home_), std::set<std::string>{});
}

// With a Chrome id alone, a plain instalar still succeeds and skips Firefox with a notice. Naming
// firefox outright in the same situation is refused, as RefusalsWriteNothing checks.
TEST_F(InstalarTest, BrowsersWithoutIdsOfTheirFamilyAreSkippedByDefault) {
  const RunResult r = Agente({"instalar"}, {{"ORVO_EXTENSION_IDS", kChromeId}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ExpectManifest(ChromiumFamily("microsoft-edge"), false);
  EXPECT_FALSE(fs::exists(Firefox().parent_path()));
  EXPECT_NE(r.out.find("Não registrado: Firefox (nenhum id de complemento do Firefox)"), std::string::npos) << r.out;
}

TEST_F(InstalarTest, FirefoxTakesAddonIdsOfBothFormsOnce) {
  const std::string guid = "{0d5c2f4a-5b7e-4c1a-9f3e-0a1b2c3d4e5f}";
  const RunResult r = Agente({"instalar", "firefox"}, {{"ORVO_EXTENSION_IDS", guid + ":" + kFirefoxId + ":" + guid}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Three entries (GUID, address-like id, GUID) must come out as two, in order of first
  // appearance. JSON arrays compare in order, so a sorted list would fail.
  EXPECT_EQ(json::parse(ReadFile(Firefox())).at("allowed_extensions"), json::array({guid, kFirefoxId}));
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(InstalarTest, RefusalsWriteNothing) {
  const fs::path bad_settings = work_.path() / "configuracao-ruim.json";
  testing::TempDir::WriteTo(bad_settings, "[1, 2]");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case kCases[] = {
      {"no extension ids", {"instalar"}, {{"ORVO_EXTENSION_IDS", ""}}, "Nenhuma extensão autorizada: defina"},
      {"id of neither form",
       {"instalar"},
       {{"ORVO_EXTENSION_IDS", std::string(kChromeId) + ":abc"}},
       "ORVO_EXTENSION_IDS: \"abc\" não é id de extensão"},
      {"firefox named without a firefox id",
       {"instalar", "chrome", "firefox"},
       {{"ORVO_EXTENSION_IDS", kChromeId}},
       "Firefox: nenhum id de complemento do Firefox em ORVO_EXTENSION_IDS. Nada foi gravado."},
      {"profile without a chrome id",
       {"instalar", "--perfil-chromium", "perfil"},
       {{"ORVO_EXTENSION_IDS", kFirefoxId}},
       "nenhum id de extensão do Chrome/Chromium/Edge"},
      {"unknown browser", {"instalar", "opera"}, {}, "uso: native.app.orvo instalar"},
      {"profile without its folder", {"instalar", "--perfil-chromium"}, {}, "uso: native.app.orvo instalar"},
      {"settings file not an object",
       {"instalar"},
       {{"ORVO_SETTINGS", bad_settings.string()}},
       "o conteúdo deve ser um objeto JSON"},
      {"uninstall takes no argument", {"desinstalar", "chrome"}, {}, "uso: native.app.orvo desinstalar"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Agente(c.args, c.env);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Tree(home_), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(work_.path() / "perfil"));
  }
}

}  // namespace
}  // namespace orvo
