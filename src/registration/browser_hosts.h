// The browsers that start native-messaging hosts, and where each of them
// looks for a host's manifest on this system: one folder per browser for the
// current user's default profile, one inside any profile folder a
// Chromium-family browser is started with (--user-data-dir), and the
// system-wide folders a package installs into. Where browsers find hosts
// through the registry instead (Windows), a per-user key names the manifest
// file, wherever it is, and the same key under HKEY_LOCAL_MACHINE names the
// manifest of an installation for every user.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

enum class Browser { kChrome, kChromium, kEdge, kFirefox };

// Every browser, in the order they are registered and reported.
std::span<const Browser> AllBrowsers();

// BrowserName is the browser's name on the command line ("chrome").
std::string_view BrowserName(Browser browser);

// BrowserTitle is the name shown to the user ("Google Chrome").
std::string_view BrowserTitle(Browser browser);

// BrowserByName returns the browser named on the command line, if any.
std::optional<Browser> BrowserByName(std::string_view name);

// IsChromiumFamily: the browser allows extensions by origin
// ("allowed_origins"); Firefox allows add-ons by id ("allowed_extensions").
bool IsChromiumFamily(Browser browser);

// UserManifestFolder is the folder where the browser looks for the current
// user's host manifests ($XDG_CONFIG_HOME/chromium/NativeMessagingHosts,
// ~/.mozilla/native-messaging-hosts, ...); it is not created.
std::filesystem::path UserManifestFolder(Browser browser);

// DefaultProfileFolder is the profile folder the user's manifest serves: the
// browser's user data folder for the Chromium family, the folder of every
// Firefox profile for Firefox.
std::filesystem::path DefaultProfileFolder(Browser browser);

// SystemManifestFolders are the folders where the browser looks for the
// manifests installed for every user (a package's), under `root` ("/" on a
// running system): /etc/chromium/native-messaging-hosts,
// /usr/lib/mozilla/native-messaging-hosts, ... A user's own manifest comes
// first when both exist.
std::vector<std::filesystem::path> SystemManifestFolders(Browser browser, const std::filesystem::path& root = "/");

// ManifestRegistryKey returns the key, under the current user's hive
// (HKEY_CURRENT_USER), whose default value names the browser's manifest file
// for this host (Software\Google\Chrome\NativeMessagingHosts\native.app.orvo,
// ...), on a system where browsers look there; empty where they look only in
// folders.
std::string ManifestRegistryKey(Browser browser);

// ReadManifestRegistration returns the manifest file the browser's key
// names, or nothing when the key, its value, or the registry is absent.
std::optional<std::filesystem::path> ReadManifestRegistration(Browser browser);

// ReadMachineManifestRegistration returns the manifest file named by the
// same key under HKEY_LOCAL_MACHINE (an installation for every user, the
// MSI package's), or nothing when the key, its value, or the registry is
// absent.
std::optional<std::filesystem::path> ReadMachineManifestRegistration(Browser browser);

// WriteManifestRegistration makes the browser's key name `manifest`; false,
// with the system's reason in `why`, when it could not.
bool WriteManifestRegistration(Browser browser, const std::filesystem::path& manifest, std::string& why);

// RemoveManifestRegistration removes the key's value naming the manifest,
// and the key itself when nothing else is left in it; false, with the
// system's reason in `why`, when it could not. An absent key counts as
// removed.
bool RemoveManifestRegistration(Browser browser, std::string& why);

// ProfileManifestFolder is where a Chromium-family browser started with
// --user-data-dir=`profile` looks for host manifests instead.
std::filesystem::path ProfileManifestFolder(const std::filesystem::path& profile);

}  // namespace orvo
