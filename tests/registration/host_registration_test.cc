// The browsers' registration as the set-up check sees it, with manifests
// installed system-wide (by the package) under a temporary root.
#include "registration/host_registration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "platform/executable_file.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

constexpr char kChromeId[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kFirefoxId[] = "agente@orvo.example";

// Each test runs against a temporary folder: home, state and settings point into it, and manifests
// are written under root(), which the check receives in place of the real file system root. The
// browsers installed on the machine therefore have no say in the result.
class HostRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : {"HOME", "XDG_CONFIG_HOME", "ORVO_STATE_DIR", "ORVO_SETTINGS"}) {
      // The value is copied before unsetenv, which may invalidate the pointer getenv returned. A
      // variable that was not set is not saved, so TearDown leaves it unset.
      if (const char* v = getenv(k)) saved_.emplace_back(k, v);
      unsetenv(k);
    }
    setenv("HOME", (dir_.path() / "home").c_str(), 1);
    setenv("ORVO_STATE_DIR", (dir_.path() / "estado").c_str(), 1);
    setenv("ORVO_SETTINGS", (dir_.path() / "ausente.json").c_str(), 1);
    settings::Reload();
  }
  void TearDown() override {
    // The variables are cleared first, so one that SetUp introduced does not outlive the test when
    // there is no saved value to put over it.
    for (const char* k : {"HOME", "XDG_CONFIG_HOME", "ORVO_STATE_DIR", "ORVO_SETTINGS"}) unsetenv(k);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    settings::Reload();
  }

  // Rows returns the check's rows by subject.
  std::map<std::string, CheckResult> Rows() {
    std::map<std::string, CheckResult> out;
    // std::move is just a cast here, so r.subject is still intact when it serves as the key. If
    // two rows shared a subject, the later one would win.
    for (CheckResult& r : CheckBrowserRegistrations({}, ids_, root())) out[r.subject] = std::move(r);
    return out;
  }

  fs::path root() const { return dir_.path() / "raiz"; }

  testing::TempDir dir_;
  ExtensionIds ids_{{kChromeId}, {kFirefoxId}};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(HostRegistrationTest, SystemWideManifestsRegisterTheBrowser) {
  testing::TempDir::WriteTo(root() / "etc/chromium/native-messaging-hosts/native.app.orvo.json",
                            ManifestText(Browser::kChromium, ExecutablePath(), ids_));
  // Firefox also looks in lib64.
  testing::TempDir::WriteTo(root() / "usr/lib64/mozilla/native-messaging-hosts/native.app.orvo.json",
                            ManifestText(Browser::kFirefox, ExecutablePath(), ids_));
  auto rows = Rows();
  // Presence is asked with count, because operator[] would insert a default row for a missing
  // subject and hide its absence.
  EXPECT_EQ(rows.count("Navegadores"), 0u) << "the system-wide manifests were not counted";
  for (const char* subject : {"Navegador: Chromium (sistema)", "Navegador: Firefox (sistema)"}) {
    SCOPED_TRACE(subject);
    ASSERT_EQ(rows.count(subject), 1u);
    EXPECT_EQ(rows[subject].status, CheckStatus::kOk) << rows[subject].detail;
    EXPECT_NE(rows[subject].detail.find("extensões: "), std::string::npos);
  }
  // The user's own folder is not required where the system's serves.
  EXPECT_EQ(rows["Navegador: Chromium"].status, CheckStatus::kOk);
  EXPECT_NE(rows["Navegador: Chromium"].detail.find("vale o do sistema"), std::string::npos);
  // A browser with no manifest in either place gets a warning on its own row and no "(sistema)"
  // row.
  EXPECT_EQ(rows["Navegador: Google Chrome"].status, CheckStatus::kWarning);
  EXPECT_EQ(rows.count("Navegador: Google Chrome (sistema)"), 0u);
}

TEST_F(HostRegistrationTest, BrokenSystemWideManifestIsAFailureWithWhatToDo) {
  std::string text = ManifestText(Browser::kEdge, ExecutablePath(), ids_);
  // The manifest text has to contain the path verbatim: if find returned npos, replace would throw
  // std::out_of_range.
  text.replace(text.find(ExecutablePath()), ExecutablePath().size(), "native.app.orvo");  // a relative path
  testing::TempDir::WriteTo(root() / "etc/opt/edge/native-messaging-hosts/native.app.orvo.json", text);
  auto rows = Rows();
  const CheckResult& edge = rows["Navegador: Microsoft Edge (sistema)"];
  EXPECT_EQ(edge.status, CheckStatus::kFailure);
  EXPECT_NE(edge.remedy.find("reinstale o pacote native.app.orvo"), std::string::npos) << edge.remedy;

  // Allowing other extensions than configured is a warning.
  testing::TempDir::WriteTo(root() / "etc/opt/edge/native-messaging-hosts/native.app.orvo.json",
                            ManifestText(Browser::kEdge, ExecutablePath(), {{"ponmlkjihgfedcbaponmlkjihgfedcba"}, {}}));
  // The assignment replaces the map's contents, so the reference `edge` must not be used after it;
  // the row is looked up again.
  rows = Rows();
  EXPECT_EQ(rows["Navegador: Microsoft Edge (sistema)"].status, CheckStatus::kWarning);
}

TEST_F(HostRegistrationTest, NoManifestAnywhereIsAFailure) {
  auto rows = Rows();
  // The assertion stops the test before operator[] could create an empty row.
  ASSERT_EQ(rows.count("Navegadores"), 1u);
  EXPECT_EQ(rows["Navegadores"].status, CheckStatus::kFailure);
}

}  // namespace
}  // namespace orvo
