// Registration with the browsers on Windows: the manifests beside the
// executable and the per-user registry keys naming them, written, checked
// and removed again exactly, against the registry of the prefix the tests
// run in.
#include "registration/host_registration.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "platform/executable_file.h"
#include "platform/settings.h"
#include "platform/windows_api.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

constexpr char kChromeId[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kFirefoxId[] = "agente@orvo.example";

std::wstring Key(Browser b) { return windows::Widen(ManifestRegistryKey(b)); }

// Tells whether the key itself is there, whatever values it holds. ReadManifestRegistration
// answers a different question, and the Edge case below needs both: a key that remains but no
// longer names a manifest.
bool KeyExists(Browser b) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, Key(b).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// A null name writes the key's default value, the one that names the manifest. RegSetKeyValueW
// creates the key if it is missing, and takes the size in bytes with the terminator: L"valor"
// gives (5 + 1) * 2 = 12.
void SetValue(Browser b, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, Key(b).c_str(), name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The state and settings go to a temporary folder, but the registry keys are the real ones under
// HKEY_CURRENT_USER. They are deleted before and after each test, and what they held earlier is
// not restored.
class HostRegistrationWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _putenv_s("ORVO_STATE_DIR", dir_.str().c_str());
    _putenv_s("ORVO_SETTINGS", (dir_.path() / "ausente.json").string().c_str());
    settings::Reload();
    for (Browser b : AllBrowsers()) {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, Key(b).c_str());
      // The target's second member stays empty; with that, the first test expects the manifests
      // under the executable's own folder.
      targets_.push_back({b, {}});
    }
  }
  void TearDown() override {
    for (Browser b : AllBrowsers()) ::RegDeleteTreeW(HKEY_CURRENT_USER, Key(b).c_str());
    // An empty value makes _putenv_s remove the variable.
    _putenv_s("ORVO_STATE_DIR", "");
    _putenv_s("ORVO_SETTINGS", "");
    settings::Reload();
  }

  // Files and registry keys share this map: a key's line has the path "HKEY_CURRENT_USER\"
  // followed by the key. Lookups use at(), so a line missing from the report throws and fails the
  // test.
  std::map<std::string, RegistrationOutcome> Outcomes(const RegistrationReport& report) {
    std::map<std::string, RegistrationOutcome> out;
    for (const RegistrationLine& l : report.lines) out[l.path.string()] = l.outcome;
    return out;
  }

  std::map<std::string, CheckResult> Rows() {
    std::map<std::string, CheckResult> out;
    for (CheckResult& r : CheckBrowserRegistrations({}, ids_)) out[r.subject] = std::move(r);
    return out;
  }

  testing::TempDir dir_;
  ExtensionIds ids_{{kChromeId}, {kFirefoxId}};
  std::vector<RegistrationTarget> targets_;
};

TEST_F(HostRegistrationWindowsTest, KeysNameTheManifestsBesideTheExecutable) {
  const fs::path program_folder = fs::path(windows::Widen(ExecutablePath())).parent_path();
  const RegistrationReport first = RegisterHost(targets_, ExecutablePath(), ids_);
  ASSERT_TRUE(first.ok);
  const auto outcomes = Outcomes(first);
  for (Browser b : AllBrowsers()) {
    SCOPED_TRACE(BrowserName(b));
    const fs::path manifest =
        program_folder / L"navegadores" / windows::Widen(BrowserName(b)) / L"native.app.orvo.json";
    EXPECT_EQ(ReadManifestRegistration(b), std::optional<fs::path>(manifest));
    EXPECT_EQ(testing::ReadFile(manifest), ManifestText(b, ExecutablePath(), ids_));
    EXPECT_EQ(outcomes.at(manifest.string()), RegistrationOutcome::kWritten);
    EXPECT_EQ(outcomes.at("HKEY_CURRENT_USER\\" + ManifestRegistryKey(b)), RegistrationOutcome::kWritten);
    EXPECT_EQ(Rows().at("Navegador: " + std::string(BrowserTitle(b))).status, CheckStatus::kOk);
  }
  EXPECT_EQ(ManifestRegistryKey(Browser::kChrome), "Software\\Google\\Chrome\\NativeMessagingHosts\\native.app.orvo");
  EXPECT_EQ(ManifestRegistryKey(Browser::kEdge), "Software\\Microsoft\\Edge\\NativeMessagingHosts\\native.app.orvo");
  EXPECT_EQ(ManifestRegistryKey(Browser::kFirefox), "Software\\Mozilla\\NativeMessagingHosts\\native.app.orvo");

  const RegistrationReport again = RegisterHost(targets_, ExecutablePath(), ids_);
  ASSERT_TRUE(again.ok);
  for (const RegistrationLine& l : again.lines) {
    // Registry lines are passed over, so the second run has to report kUnchanged just for the
    // remaining lines, those of the manifest files.
    if (l.target == "Registro") continue;
    EXPECT_EQ(l.outcome, RegistrationOutcome::kUnchanged) << l.path.string();
  }

  const RegistrationReport removed = UnregisterHost();
  EXPECT_TRUE(removed.ok);
  for (Browser b : AllBrowsers()) {
    SCOPED_TRACE(BrowserName(b));
    EXPECT_FALSE(KeyExists(b));
  }
  // Removal must take away the folder that held the manifests and the registration record too, not
  // just the keys and files.
  EXPECT_FALSE(fs::exists(program_folder / L"navegadores"));
  EXPECT_FALSE(fs::exists(RegistrationRecordPath()));
  EXPECT_EQ(Rows().at("Navegadores").status, CheckStatus::kFailure);
}

TEST_F(HostRegistrationWindowsTest, UnregisteringLeavesWhatOthersChangedOrAdded) {
  ASSERT_TRUE(RegisterHost(targets_, ExecutablePath(), ids_).ok);
  // Another installation took over Chrome's key; Edge's key got a value of
  // its own.
  const fs::path other = dir_.Write("outro/native.app.orvo.json", "{}");
  SetValue(Browser::kChrome, nullptr, other.wstring());
  SetValue(Browser::kEdge, L"outro", L"valor");
  // The row is copied, since the map returned by Rows() is gone at the end of this statement.
  const auto chrome_row = Rows().at("Navegador: Google Chrome");
  EXPECT_EQ(chrome_row.status, CheckStatus::kFailure);
  EXPECT_NE(chrome_row.detail.find(other.string()), std::string::npos) << chrome_row.detail;

  const RegistrationReport removed = UnregisterHost();
  EXPECT_TRUE(removed.ok);
  const auto outcomes = Outcomes(removed);
  // Chrome's default value now names another manifest than the one registered here, so the key is
  // reported as kept and still has to name the other one.
  EXPECT_EQ(outcomes.at("HKEY_CURRENT_USER\\" + ManifestRegistryKey(Browser::kChrome)), RegistrationOutcome::kKept);
  EXPECT_EQ(ReadManifestRegistration(Browser::kChrome), std::optional<fs::path>(other));
  // The outcome is kRemoved although the key survives: the default value goes, while the added
  // value "outro" keeps the key in place. Firefox and Chromium had nothing added, so their keys
  // disappear altogether.
  EXPECT_EQ(outcomes.at("HKEY_CURRENT_USER\\" + ManifestRegistryKey(Browser::kEdge)), RegistrationOutcome::kRemoved);
  EXPECT_TRUE(KeyExists(Browser::kEdge));
  EXPECT_FALSE(ReadManifestRegistration(Browser::kEdge));
  EXPECT_FALSE(KeyExists(Browser::kFirefox));
  EXPECT_FALSE(KeyExists(Browser::kChromium));
}

TEST_F(HostRegistrationWindowsTest, AKeyNamingAMissingManifestIsReported) {
  // The file is never created. A key pointing at nothing is a warning cured by installing again,
  // whereas a key naming another existing manifest was a failure in the test above.
  SetValue(Browser::kFirefox, nullptr, (dir_.path() / "sumiu.json").wstring());
  const CheckResult row = Rows().at("Navegador: Firefox");
  EXPECT_EQ(row.status, CheckStatus::kWarning);
  EXPECT_NE(row.detail.find("aponta para um manifesto ausente"), std::string::npos) << row.detail;
  EXPECT_EQ(row.remedy, "rode native.app.orvo instalar firefox");
}

}  // namespace
}  // namespace orvo
