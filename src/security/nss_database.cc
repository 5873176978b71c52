#include "security/nss_database.h"

#include <filesystem>

#include "platform/settings.h"
#include "security/certificate_settings.h"
#include "security/pkcs11_source.h"

namespace orvo {

std::string NssInitArgs(const std::string& database) {
  std::string db = database;
  if (db.rfind("sql:", 0) != 0 && db.rfind("dbm:", 0) != 0) db = "sql:" + db;
  if (db.find_first_of("'\"") != std::string::npos) {
    throw SettingsError("Valor inválido para a configuração " + std::string(settings::kNssDb) +
                        ": o caminho não pode conter aspas");
  }
  return "configdir='" + db + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly";
}

std::string FindSoftokn() {
  if (auto path = settings::Get(settings::kNssSoftokn)) return *path;
  static const char* const kCandidates[] = {
      "/usr/lib/x86_64-linux-gnu/libsoftokn3.so", "/usr/lib/x86_64-linux-gnu/nss/libsoftokn3.so",
      "/usr/lib/aarch64-linux-gnu/libsoftokn3.so", "/usr/lib/aarch64-linux-gnu/nss/libsoftokn3.so",
      "/usr/lib64/libsoftokn3.so",                 "/usr/lib/libsoftokn3.so",
  };
  std::error_code ec;
  for (const char* c : kCandidates) {
    if (std::filesystem::exists(c, ec)) return c;
  }
  return {};
}

std::unique_ptr<CertificateSource> NssDatabaseSource(const std::string& database) {
  const std::string softokn = FindSoftokn();
  if (softokn.empty()) return nullptr;
  return std::make_unique<Pkcs11Source>(softokn, NssInitArgs(database), "NSS");
}

}  // namespace orvo
