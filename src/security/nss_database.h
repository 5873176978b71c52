// The browser's NSS certificate database (where Chrome and Firefox on this
// platform keep the certificates a user imported) as a certificate source,
// reached through NSS's softokn module.
#pragma once

#include <memory>
#include <string>

#include "security/certificate_source.h"

namespace orvo {

// NssInitArgs builds softokn's init arguments for a database ("sql:DIR" or
// DIR), read-only. Raises SettingsError for a folder name that would break
// the argument string (a quote).
std::string NssInitArgs(const std::string& database);

// FindSoftokn returns the softokn module's path (ORVO_NSS_SOFTOKN, else the
// usual library folders), or empty when it is not installed.
std::string FindSoftokn();

// NssDatabaseSource returns the source for database, or null when softokn is
// not installed.
std::unique_ptr<CertificateSource> NssDatabaseSource(const std::string& database);

}  // namespace orvo
