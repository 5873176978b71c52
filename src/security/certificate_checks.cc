#include "security/certificate_checks.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/shared_library.h"
#include "security/certificado_x509.h"
#include "security/certificate_settings.h"
#include "security/certificate_store.h"
#include "security/dados_certificado.h"
#include "security/nss_database.h"
#include "security/pkcs11_module.h"
#include "security/pkcs11_source.h"
#include "security/pkcs12_folder.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNone = "none";

struct Found {
  std::string name;
  DateTime expires = 0;
  std::string origin;
};

// Listing of one source: its certificates, and what it could not list.
struct SourceListing {
  std::vector<Found> found;
  std::vector<std::string> warnings;
};

SourceListing ListSource(std::unique_ptr<CertificateSource> source) {
  std::vector<std::unique_ptr<CertificateSource>> one;
  one.push_back(std::move(source));
  CertificateStore store(std::move(one));
  SourceListing listing;
  for (const StoreEntry& e : store.List()) {
    DadosCertificado dados;
    PreencherDadosCertificado(e.certificate.get(), dados);
    std::string name = NomeComum(e.certificate.get());
    if (name.empty()) name = dados.SubjectName();
    listing.found.push_back({std::move(name), dados.DataVenc(), e.origin});
  }
  listing.warnings = store.Warnings();
  return listing;
}

std::string Describe(const SourceListing& listing) {
  std::string text = std::to_string(listing.found.size()) +
                     (listing.found.size() == 1 ? " certificado" : " certificados");
  for (const Found& f : listing.found) text += "\n" + f.name + " (vence " + ShortDatePtBr(f.expires) + ")";
  for (const std::string& w : listing.warnings) text += "\naviso: " + w;
  return text;
}

// Finish turns a listing into the source's result; problems with single
// certificates make it a warning.
CheckResult Finish(std::string subject, std::string detail, const SourceListing& listing) {
  CheckResult r{std::move(subject), CheckStatus::kOk, std::move(detail), {}};
  if (!r.detail.empty()) r.detail += "; ";
  r.detail += Describe(listing);
  if (!listing.warnings.empty()) {
    r.status = CheckStatus::kWarning;
    r.remedy = "veja os avisos; rode native.app.orvo certificados para a lista completa";
  }
  return r;
}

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
    SourceListing listing = ListSource(std::make_unique<Pkcs11Source>(m, "", "PKCS#11"));
    out.push_back(Finish(subject, "módulo carregado; " + tokens, listing));
    all.insert(all.end(), listing.found.begin(), listing.found.end());
  }
}

void CheckNss(std::vector<CheckResult>& out, std::vector<Found>& all) {
  std::string db;
  if (auto configured = settings::Get(settings::kNssDb)) {
    db = *configured;
  } else if (const fs::path dflt = fs::path(HomeFolder()) / ".pki" / "nssdb"; fs::is_directory(dflt)) {
    db = "sql:" + dflt.string();
  } else {
    out.push_back({"Base NSS do navegador", CheckStatus::kOk, "nenhuma (" + dflt.string() + " não existe)", {}});
    return;
  }
  if (db == kNone) return;
  const std::string subject = "Base NSS do navegador " + db;
  const std::string softokn = FindSoftokn();
  if (softokn.empty()) {
    out.push_back({subject, CheckStatus::kFailure, "o módulo softokn do NSS não foi encontrado",
                   std::string("instale o pacote libnss3 ou defina ") + settings::kNssSoftokn});
    return;
  }
  try {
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

std::vector<CheckResult> CheckCertificateSources(int days) {
  std::vector<CheckResult> out;
  std::vector<Found> all;
  try {
    CheckModules(out, all);
    CheckNss(out, all);
    CheckPkcs12(out, all);
  } catch (const SettingsError& e) {
    out.push_back({"Certificados", CheckStatus::kFailure, e.what(), "corrija a configuração"});
    return out;
  }
  const DateTime now = Now();
  for (const Found& f : all) {
    const double left = f.expires - now;
    if (left >= days) continue;
    CheckResult r{"Certificado " + f.name, CheckStatus::kWarning, {}, "renove o certificado"};
    if (left < 0) {
      r.detail = "vencido em " + DateTimeToStrPtBr(f.expires) + " (" + f.origin + "); o agente não o usa";
    } else {
      r.detail = "vence em " + DateTimeToStrPtBr(f.expires) + ", daqui a " +
                 std::to_string(static_cast<int>(std::floor(left))) + " dia(s) (" + f.origin + ")";
    }
    out.push_back(std::move(r));
  }
  if (all.empty()) {
    out.push_back({"Certificados", CheckStatus::kFailure, "nenhum certificado encontrado",
                   "conecte o token, importe o certificado no navegador ou defina " +
                       std::string(settings::kPkcs12Dir) + " com a pasta dos arquivos .pfx/.p12"});
  }
  return out;
}

}  // namespace orvo
