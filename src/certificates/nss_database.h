// The browsers' NSS certificate databases (where Chromium and Firefox on this
// platform keep the certificates a user imported) as one certificate source,
// reached through NSS's softokn module: every database is a token of one
// softokn instance, opened read-only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "certificates/certificate_source.h"

namespace orvo {

struct NssDatabase {
  std::string label;     // shown to the user: "Base NSS ~/.pki/nssdb", "Firefox, perfil default-esr"
  std::string database;  // "sql:DIR" or "dbm:DIR"
};

// BrowserNssDatabases returns the databases to read: the one ORVO_NSS_DB
// names (none for "none"), else Chromium's ~/.pki/nssdb when it exists and
// the database of each Firefox profile listed in ~/.mozilla/firefox's
// profiles.ini, in that order. Raises SettingsError for an ORVO_NSS_DB that
// softokn could not be given (a quote or a bracket in the path).
std::vector<NssDatabase> BrowserNssDatabases();

// FirefoxProfileDatabases reads firefox_folder/profiles.ini: one database
// per [Profile...] section whose folder (Path, relative to firefox_folder
// when IsRelative=1) holds one, labelled with the profile's Name.
std::vector<NssDatabase> FirefoxProfileDatabases(const std::filesystem::path& firefox_folder);

// NssInitArgs builds softokn's init arguments: each database read-only, as
// the token of slot NssSlotId(i). Raises SettingsError for a path that would
// break the argument string.
std::string NssInitArgs(const std::vector<NssDatabase>& databases);
unsigned long NssSlotId(std::size_t index);

// FindSoftokn returns the softokn module's path (ORVO_NSS_SOFTOKN, else the
// usual library folders), or empty when it is not installed.
std::string FindSoftokn();

// NssDatabaseSource returns the source for databases, or null when softokn is
// not installed or there is no database.
std::unique_ptr<CertificateSource> NssDatabaseSource(const std::vector<NssDatabase>& databases);

}  // namespace orvo
