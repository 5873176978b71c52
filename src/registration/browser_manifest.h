// The native-messaging manifest that tells a browser how to start this
// program: its JSON text, the extension ids it allows, and the reasons a
// browser would refuse a manifest file. Browsers answer every such refusal
// with the same "host not found", so each reason is spelled out here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "registration/browser_hosts.h"

namespace orvo {

// The host name browsers know the agent by; the manifest file is this name
// plus ".json".
inline constexpr char kNativeHostName[] = "native.app.orvo";
inline constexpr char kManifestFileName[] = "native.app.orvo.json";

// IsChromeExtensionId: 32 letters from a to p, the form of Chromium-family
// extension ids.
bool IsChromeExtensionId(const std::string& id);

// IsFirefoxAddonId: "name@domain" or a GUID in braces.
bool IsFirefoxAddonId(const std::string& id);

// The allowed extensions, split by the browsers that know them.
struct ExtensionIds {
  std::vector<std::string> chrome;   // for Chrome, Chromium and Edge
  std::vector<std::string> firefox;  // for Firefox
};

// SplitExtensionIds sorts ids into the two families, dropping repeats.
// Raises SettingsError naming the first id of neither form.
ExtensionIds SplitExtensionIds(const std::vector<std::string>& ids);

// ManifestText returns the manifest for browser: the host name, a
// description, the absolute executable path, type "stdio" and the allowed
// origins (Chromium family) or add-on ids (Firefox). Raises
// std::runtime_error when the path is not valid UTF-8.
std::string ManifestText(Browser browser, const std::string& executable, const ExtensionIds& ids);

struct ManifestInspection {
  // Reasons the browser would refuse the manifest, in the user's words;
  // empty when it would accept it.
  std::vector<std::string> problems;
  std::string executable;                  // "path" as written; empty when absent
  std::vector<std::string> extension_ids;  // ids the manifest allows
};

// InspectManifest reads the manifest at file as browser would: readable
// JSON object, name and file name equal to the host name, a description,
// type "stdio", an absolute path to an executable file, and allowed origins
// of the exact form chrome-extension://<id>/ (Chromium family) or valid
// add-on ids (Firefox).
ManifestInspection InspectManifest(const std::filesystem::path& file, Browser browser);

}  // namespace orvo
