// The certificate check of the Linux sources: each PKCS#11 module and its
// tokens, the browser's NSS database and the PKCS#12 folder, as configured.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/shared_library.h"
#include "security/certificate_checks_sources.h"
#include "security/certificate_settings.h"
#include "security/nss_database.h"
#include "security/pkcs11_module.h"
#include "security/pkcs11_source.h"
#include "security/pkcs12_folder.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNone = "none";

std::string TokenLabels(const Pkcs11Module& module) {
  std::string labels;
  for (PKCS11_SLOT* slot : module.TokenSlots()) {
    // A slot without token data, or a token without a label, still appears in the list, as "?".
    const char* label = slot->token != nullptr ? slot->token->label : nullptr;
    labels += (labels.empty() ? "" : ", ") + std::string(label != nullptr ? label : "?");
  }
  return labels.empty() ? "nenhum token presente" : "tokens: " + labels;
}

void CheckModules(std::vector<CheckResult>& out, std::vector<Found>& all) {
  std::vector<std::string> modules = settings::GetList(settings::kPkcs11Modules);
  if (modules.empty()) {
    // The p11-kit proxy stands in only for an empty setting. A list holding just "none" is not
    // empty, so it suppresses the proxy, and the loop below then skips it without adding a result.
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
      // Loading the module apart from the listing lets a load failure become this module's own
      // result, with a remedy naming the setting, and the loop goes on to the next module.
      tokens = TokenLabels(*Pkcs11Module::Get(m));
    } catch (const std::exception& e) {
      out.push_back({subject, CheckStatus::kFailure, std::string("o módulo não carrega: ") + e.what(),
                     std::string("instale o driver do token ou corrija ") + settings::kPkcs11Modules});
      continue;
    }
    SourceListing listing = ListSource(std::make_unique<Pkcs11Source>(m, "", "PKCS#11"));
    out.push_back(Finish(subject, "módulo carregado; " + tokens, listing));
    // Copies the certificates so that the caller can check expiry across all sources together.
    all.insert(all.end(), listing.found.begin(), listing.found.end());
  }
}

void CheckNss(std::vector<CheckResult>& out, std::vector<Found>& all) {
  std::string db;
  // A configured value is used exactly as written. Otherwise the database under the home folder
  // counts only if its directory exists; the sql: prefix selects NSS's SQLite format. dflt,
  // declared in the second condition, is still in scope in the last branch, which names it in the
  // message.
  if (auto configured = settings::Get(settings::kNssDb)) {
    db = *configured;
  } else if (const fs::path dflt = fs::path(HomeFolder()) / ".pki" / "nssdb"; fs::is_directory(dflt)) {
    db = "sql:" + dflt.string();
  } else {
    out.push_back({"Base NSS do navegador", CheckStatus::kOk, "nenhuma (" + dflt.string() + " não existe)", {}});
    return;
  }
  // "none" turns this source off without leaving a result.
  if (db == kNone) return;
  const std::string subject = "Base NSS do navegador " + db;
  const std::string softokn = FindSoftokn();
  if (softokn.empty()) {
    out.push_back({subject, CheckStatus::kFailure, "o módulo softokn do NSS não foi encontrado",
                   std::string("instale o pacote libnss3 ou defina ") + settings::kNssSoftokn});
    return;
  }
  try {
    // The returned module is not used; the call is made for its exception, so that a database that
    // does not open is reported here with the setting to correct, before any listing starts. The
    // softokn library learns which database to open from NssInitArgs.
    Pkcs11Module::Get(softokn, NssInitArgs(db));
  } catch (const std::exception& e) {
    out.push_back({subject, CheckStatus::kFailure, std::string("a base não abre: ") + e.what(),
                   std::string("confira o caminho em ") + settings::kNssDb});
    return;
  }
  SourceListing listing = ListSource(NssDatabaseSource(db));
  out.push_back(Finish(subject, "", listing));
  all.insert(all.end(), listing.found.begin(), listing.found.end());
}

void CheckPkcs12(std::vector<CheckResult>& out, std::vector<Found>& all) {
  const auto dir = settings::Get(settings::kPkcs12Dir);
  // The folder is optional: without the setting there is nothing to report.
  if (!dir) return;
  const std::string subject = "Arquivos PKCS#12 " + *dir;
  std::error_code ec;
  // With the error_code overload a path that cannot be examined gives false instead of throwing,
  // and so is reported like a missing folder.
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

// The order here is the order of the results. An exception leaving one step skips the later ones,
// while whatever was already appended stays in both vectors.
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
