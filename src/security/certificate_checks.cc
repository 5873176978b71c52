/*
 * Builds the results shown for the certificate check. CheckCertificateSources first lets
 * CheckConfiguredSources append the sources' results and collect their certificates in one list,
 * then derives the expiry warnings and the nothing-found failure from that list. For a single
 * source, ListSource gathers certificates and warnings through a CertificateStore, and Finish
 * renders them and picks the status.
 */
#include "security/certificate_checks.h"

#include <cmath>
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/settings.h"
#include "security/certificado_x509.h"
#include "security/certificate_checks_sources.h"
#include "security/certificate_store.h"
#include "security/dados_certificado.h"

namespace orvo {

namespace {

std::string Describe(const SourceListing& listing) {
  std::string text = std::to_string(listing.found.size()) +
                     (listing.found.size() == 1 ? " certificado" : " certificados");
  for (const Found& f : listing.found) text += "\n" + f.name + " (vence " + ShortDatePtBr(f.expires) + ")";
  for (const std::string& w : listing.warnings) text += "\naviso: " + w;
  return text;
}

}  // namespace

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
  // Read after List has run, since listing is what meets the problems.
  listing.warnings = store.Warnings();
  return listing;
}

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

std::vector<CheckResult> CheckCertificateSources(int days) {
  std::vector<CheckResult> out;
  std::vector<Found> all;
  try {
    CheckConfiguredSources(out, all);
  } catch (const SettingsError& e) {
    // Results appended before the exception stay in out; the expiry checks are skipped because the
    // list may be incomplete.
    out.push_back({"Certificados", CheckStatus::kFailure, e.what(), "corrija a configuração"});
    return out;
  }
  const DateTime now = Now();
  for (const Found& f : all) {
    const double left = f.expires - now;
    // left is a fraction of days. With days at 30, 30.0 gives no warning, 12.7 is reported as 12
    // days and -0.2 as already expired.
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
  // Expired certificates count as found, so this failure appears only when the sources listed
  // nothing at all.
  if (all.empty()) {
    out.push_back({"Certificados", CheckStatus::kFailure, "nenhum certificado encontrado", NoCertificateRemedy()});
  }
  return out;
}

}  // namespace orvo
