#include "registration/browser_hosts.h"

#include <cstdlib>

#include "platform/system_folders.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// The XDG configuration base; a relative value is ignored, as the browsers do.
fs::path ConfigBase() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME=/cfg Chromium's profile folder is /cfg/chromium; unset, empty or "cfg",
  // it is ~/.config/chromium.
  if (xdg != nullptr && *xdg == '/') return xdg;
  return fs::path(HomeFolder()) / ".config";
}

}  // namespace

fs::path DefaultProfileFolder(Browser browser) {
  switch (browser) {
    case Browser::kChrome: return ConfigBase() / "google-chrome";
    case Browser::kChromium: return ConfigBase() / "chromium";
    case Browser::kEdge: return ConfigBase() / "microsoft-edge";
    case Browser::kFirefox: break;
  }
  return fs::path(HomeFolder()) / ".mozilla" / "firefox";
}

fs::path UserManifestFolder(Browser browser) {
  if (browser == Browser::kFirefox) return fs::path(HomeFolder()) / ".mozilla" / "native-messaging-hosts";
  return ProfileManifestFolder(DefaultProfileFolder(browser));
}

std::vector<fs::path> SystemManifestFolders(Browser browser, const fs::path& root) {
  // The parts appended to root have no leading slash, because operator/ would let an absolute
  // right-hand side replace root.
  switch (browser) {
    case Browser::kChrome: return {root / "etc/opt/chrome/native-messaging-hosts"};
    case Browser::kChromium: return {root / "etc/chromium/native-messaging-hosts"};
    case Browser::kEdge: return {root / "etc/opt/edge/native-messaging-hosts"};
    case Browser::kFirefox: break;
  }
  return {root / "usr/lib/mozilla/native-messaging-hosts", root / "usr/lib64/mozilla/native-messaging-hosts"};
}

fs::path ProfileManifestFolder(const fs::path& profile) { return profile / "NativeMessagingHosts"; }

// Browsers on this system find hosts in folders only.
std::string ManifestRegistryKey(Browser) { return {}; }

std::optional<fs::path> ReadManifestRegistration(Browser) { return std::nullopt; }

std::optional<fs::path> ReadMachineManifestRegistration(Browser) { return std::nullopt; }

bool WriteManifestRegistration(Browser, const fs::path&, std::string& why) {
  why = "sem registro do sistema";
  return false;
}

// Nothing can be registered here, so there is nothing left to remove and why stays untouched.
bool RemoveManifestRegistration(Browser, std::string&) { return true; }

}  // namespace orvo
