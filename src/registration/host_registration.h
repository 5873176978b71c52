// Registration of this program as the native-messaging host of the current
// user's browsers: a manifest written where each browser looks, and a record
// in the per-user state folder of every file written and every folder made
// for it, so that unregistering removes exactly those, never a manifest
// whose content changed since, and never a folder that is not empty.
//
// Runs in one support command at a time; not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/check_result.h"
#include "registration/browser_hosts.h"
#include "registration/browser_manifest.h"

namespace orvo {

// Where a manifest goes: a browser's own per-user folder, or the folder of a
// Chromium-family profile started with --user-data-dir.
struct RegistrationTarget {
  Browser browser = Browser::kChromium;
  std::filesystem::path profile;  // empty: the browser's per-user folder

  std::filesystem::path ManifestPath() const;
  // Title names the target for the user: "Chromium", "Chromium (perfil DIR)".
  std::string Title() const;
};

enum class RegistrationOutcome {
  kWritten,    // manifest written (new or changed content)
  kUnchanged,  // manifest already had this content
  kSkipped,    // not written: no allowed extension of the browser's family
  kRemoved,    // file or folder removed
  kAbsent,     // recorded file already gone
  kKept,       // left in place (changed content, folder not empty)
  kFailed,     // the system refused; note says why
};

struct RegistrationLine {
  std::string target;  // the target's title, or "Pasta" for a folder
  std::filesystem::path path;
  RegistrationOutcome outcome = RegistrationOutcome::kWritten;
  std::string note;
};

struct RegistrationReport {
  std::vector<RegistrationLine> lines;
  bool ok = true;  // false when any line failed
};

// RegistrationRecordPath is the record's file in StateFolder().
std::filesystem::path RegistrationRecordPath();

// RegisterHost writes the manifest of each target for `executable` (an
// absolute path) allowing `ids`, each atomically, making missing folders, and
// adds what it wrote and made to the record. Writing the same content again
// changes nothing. A target whose browser family has no id is skipped.
// Raises std::runtime_error when the existing record cannot be read.
RegistrationReport RegisterHost(const std::vector<RegistrationTarget>& targets, const std::string& executable,
                                const ExtensionIds& ids);

// UnregisterHost removes the recorded manifests whose content is still the
// one written, then the recorded folders that are empty, then the record.
// Without a record it removes nothing. Raises std::runtime_error when the
// record cannot be read.
RegistrationReport UnregisterHost();

// CheckBrowserRegistrations reports, for each browser's per-user folder, its
// system-wide folders under `system_root` and each Chromium profile (the
// recorded ones and `profiles`), whether the manifest is there and would be
// accepted, whether it starts this executable and allows the `configured`
// extension ids, and which profiles it serves. A recorded profile folder
// deleted since is a warning; no registration at all is a failure.
std::vector<CheckResult> CheckBrowserRegistrations(const std::vector<std::filesystem::path>& profiles,
                                                   const ExtensionIds& configured,
                                                   const std::filesystem::path& system_root = "/");

}  // namespace orvo
