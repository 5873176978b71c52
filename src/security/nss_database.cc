/*
 * Opens a browser certificate database by handing the softokn module and an init string to a
 * Pkcs11Source.
 */
#include "security/nss_database.h"

#include "platform/settings.h"
#include "platform/shared_library.h"
#include "security/certificate_settings.h"
#include "security/pkcs11_source.h"

namespace orvo {

std::string NssInitArgs(const std::string& database) {
  std::string db = database;
  if (db.rfind("sql:", 0) != 0 && db.rfind("dbm:", 0) != 0) db = "sql:" + db;
  // The path sits between single quotes in the init string, where a quote would end the value
  // early.
  if (db.find_first_of("'\"") != std::string::npos) {
    throw SettingsError("Valor inválido para a configuração " + std::string(settings::kNssDb) +
                        ": o caminho não pode conter aspas");
  }
  return "configdir='" + db + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly";
}

std::string FindSoftokn() {
  if (auto path = settings::Get(settings::kNssSoftokn)) return *path;
  return FindSystemLibrary(SystemLibrary::kNssSoftokn);
}

std::unique_ptr<CertificateSource> NssDatabaseSource(const std::string& database) {
  const std::string softokn = FindSoftokn();
  // Tested before the arguments are built, so without softokn even a path with quotes gives null,
  // not SettingsError.
  if (softokn.empty()) return nullptr;
  return std::make_unique<Pkcs11Source>(softokn, NssInitArgs(database), "NSS");
}

}  // namespace orvo
