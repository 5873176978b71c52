// The certificate check of the Linux sources: each PKCS#11 module and its
// tokens, each browser NSS database read and the PKCS#12 folder, as
// configured.
#include <filesystem>
#include <memory>
#include <string>

#include "certificates/certificate_checks_sources.h"
#include "certificates/certificate_settings.h"
#include "certificates/nss_database.h"
#include "certificates/pkcs11_module.h"
#include "certificates/pkcs11_source.h"
#include "certificates/pkcs12_folder.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/shared_library.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNone = "none";

std::string TokenLabels(const Pkcs11Module& module) {
  std::string labels;
  for (PKCS11_SLOT* slot : module.TokenSlots()) {
    const char* label = slot->token != nullptr ? slot->token->label : nullptr;
    labels += (labels.empty() ? "" : ", ") + std::string(label != nullptr ? label : "?");
  }
  return labels.empty() ? "nenhum token presente" : "tokens: " + labels;
}

void CheckModules(std::vector<CheckResult>& out, std::vector<Found>& all) {
  std::vector<std::string> modules = settings::GetList(settings::kPkcs11Modules);
  if (modules.empty()) {
    if (std::string proxy = FindSystemLibrary(SystemLibrary::kPkcs11Proxy); !proxy.empty()) modules.push_back(proxy);
  }
  if (modules.empty()) {
    out.push_back({"Tokens (PKCS#11)", CheckStatus::kOk, "nenhum módulo: o proxy do p11-kit não está instalado", {}});
    return;
  }
  for (const std::string& m : modules) {
    if (m == kNone) continue;
    const std::string subject = "Tokens (PKCS#11) " + m;
    std::string tokens;
    try {
      tokens = TokenLabels(*Pkcs11Module::Get(m));
    } catch (const std::exception& e) {
      out.push_back({subject, CheckStatus::kFailure, std::string("o módulo não carrega: ") + e.what(),
                     std::string("instale o driver do token ou corrija ") + settings::kPkcs11Modules});
      continue;
    }
    SourceListing listing = ListSource(std::make_unique<Pkcs11Source>(m));
    out.push_back(Finish(subject, "módulo carregado; " + tokens, listing));
    all.insert(all.end(), listing.found.begin(), listing.found.end());
  }
}

void CheckNss(std::vector<CheckResult>& out, std::vector<Found>& all) {
  const std::vector<NssDatabase> databases = BrowserNssDatabases();
  if (databases.empty()) {
    if (settings::Get(settings::kNssDb)) return;  // "none"
    const fs::path home = HomeFolder();
    out.push_back({"Bases NSS dos navegadores",
                   CheckStatus::kOk,
                   "nenhuma: " + (home / ".pki" / "nssdb").string() + " não existe e nenhum perfil de " +
                       (home / ".mozilla" / "firefox" / "profiles.ini").string() + " tem base de certificados",
                   {}});
    return;
  }
  std::string names;
  for (const NssDatabase& db : databases) names += (names.empty() ? "" : ", ") + db.database;
  const std::string softokn = FindSoftokn();
  if (softokn.empty()) {
    out.push_back({"Bases NSS dos navegadores", CheckStatus::kFailure,
                   "o módulo softokn do NSS não foi encontrado; bases não lidas: " + names,
                   std::string("instale o pacote libnss3 ou defina ") + settings::kNssSoftokn});
    return;
  }
  try {
    Pkcs11Module::Get(softokn, NssInitArgs(databases));
  } catch (const std::exception& e) {
    out.push_back({"Bases NSS dos navegadores", CheckStatus::kFailure,
                   std::string("as bases não abrem (") + names + "): " + e.what(),
                   std::string("confira as bases ou escolha uma em ") + settings::kNssDb});
    return;
  }
  // One softokn holds every database; each is reported on its own.
  const SourceListing listing = ListSource(NssDatabaseSource(databases));
  for (const NssDatabase& db : databases) {
    SourceListing own;
    const std::string origin = "NSS: " + db.label + " (" + db.database + ")";
    for (const Found& f : listing.found) {
      if (f.origin == origin) own.found.push_back(f);
    }
    for (const std::string& w : listing.warnings) {
      if (w.rfind(db.label + ":", 0) == 0) own.warnings.push_back(w);
    }
    out.push_back(Finish(db.label + " " + db.database, "", own));
    all.insert(all.end(), own.found.begin(), own.found.end());
  }
}

void CheckPkcs12(std::vector<CheckResult>& out, std::vector<Found>& all) {
  const auto dir = settings::Get(settings::kPkcs12Dir);
  if (!dir) return;
  const std::string subject = "Arquivos PKCS#12 " + *dir;
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    out.push_back({subject, CheckStatus::kFailure, "a pasta não existe",
                   std::string("crie a pasta com os arquivos .pfx/.p12 ou corrija ") + settings::kPkcs12Dir});
    return;
  }
  const std::string cache = (fs::path(CacheFolder()) / "pkcs12").string();
  SourceListing listing = ListSource(std::make_unique<Pkcs12Folder>(*dir, cache));
  out.push_back(Finish(subject, "", listing));
  all.insert(all.end(), listing.found.begin(), listing.found.end());
}

}  // namespace

void CheckConfiguredSources(std::vector<CheckResult>& out, std::vector<Found>& all) {
  CheckModules(out, all);
  CheckNss(out, all);
  CheckPkcs12(out, all);
}

std::string NoCertificateRemedy() {
  return "conecte o token, importe o certificado no navegador ou defina " + std::string(settings::kPkcs12Dir) +
         " com a pasta dos arquivos .pfx/.p12";
}

}  // namespace orvo
