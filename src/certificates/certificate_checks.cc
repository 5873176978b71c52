#include "certificates/certificate_checks.h"

#include <cmath>
#include <memory>
#include <string>

#include "certificates/certificado_x509.h"
#include "certificates/certificate_checks_sources.h"
#include "certificates/certificate_settings.h"
#include "certificates/certificate_store.h"
#include "certificates/dados_certificado.h"
#include "certificates/numero_serie.h"
#include "platform/date_time.h"
#include "platform/settings.h"

namespace orvo {

namespace {

std::string Describe(const SourceListing& listing) {
  std::string text =
      std::to_string(listing.found.size()) + (listing.found.size() == 1 ? " certificado" : " certificados");
  for (const Found& f : listing.found) {
    if (f.unread) {
      text += "\n" + f.name + " (protegido por senha: é lido quando escolhido no seletor)";
    } else {
      text += "\n" + f.name + " (vence " + ShortDatePtBr(f.expires) + ")";
    }
  }
  for (const std::string& w : listing.warnings) text += "\naviso: " + w;
  return text;
}

// The certificate ORVO_CERT_SERIAL names, as the commands would take it: the
// first source holding it, refused when expired.
CheckResult CheckPresetSerial(const std::string& serial, const std::vector<Found>& all, DateTime now) {
  const std::string subject = std::string("Certificado de ") + settings::kCertSerial;
  std::vector<const Found*> matches;
  bool unread = false;
  for (const Found& f : all) {
    if (f.unread) unread = true;
    if (!f.unread && f.numero_serie == serial) matches.push_back(&f);
  }
  if (matches.empty()) {
    if (unread) {
      return {
          subject, CheckStatus::kWarning, serial + " não está entre os certificados já lidos",
          "escolha o arquivo protegido por senha uma vez no seletor, ou confira " + std::string(settings::kCertSerial)};
    }
    return {subject, CheckStatus::kFailure, serial + " não foi encontrado",
            "corrija " + std::string(settings::kCertSerial) + " com uma série que native.app.orvo certificados lista"};
  }
  const Found& used = *matches.front();
  std::string detail = serial + " " + used.name + ", de " + used.origin;
  for (std::size_t i = 1; i < matches.size(); ++i) detail += "\ntambém em " + matches[i]->origin + " (não usado)";
  if (used.expires < now) {
    return {subject, CheckStatus::kFailure, "vencido em " + DateTimeToStrPtBr(used.expires) + ": " + detail,
            "os comandos recusam certificado vencido: renove o certificado e atualize " +
                std::string(settings::kCertSerial)};
  }
  return {subject, CheckStatus::kOk, detail, {}};
}

}  // namespace

SourceListing ListSource(std::unique_ptr<CertificateSource> source) {
  std::vector<std::unique_ptr<CertificateSource>> one;
  one.push_back(std::move(source));
  CertificateStore store(std::move(one));
  SourceListing listing;
  for (const StoreEntry& e : store.List()) {
    if (e.certificate == nullptr) {
      listing.found.push_back({e.friendly_name, 0, e.origin, {}, true});
      continue;
    }
    DadosCertificado dados;
    PreencherDadosCertificado(e.certificate.get(), dados);
    std::string name = NomeComum(e.certificate.get());
    if (name.empty()) name = dados.SubjectName();
    listing.found.push_back({std::move(name), dados.DataVenc(), e.origin, e.numero_serie, false});
  }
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
    out.push_back({"Certificados", CheckStatus::kFailure, e.what(), "corrija a configuração"});
    return out;
  }
  const DateTime now = Now();
  std::size_t valid = 0;
  std::size_t unread = 0;
  for (const Found& f : all) {
    if (f.unread) {
      ++unread;
      continue;
    }
    const double left = f.expires - now;
    if (left >= 0) ++valid;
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
    out.push_back({"Certificados", CheckStatus::kFailure, "nenhum certificado encontrado", NoCertificateRemedy()});
  } else if (valid == 0 && unread == 0) {
    // Every command refuses an expired certificate: nothing can be signed.
    out.push_back({"Certificados", CheckStatus::kFailure,
                   all.size() == 1
                       ? "o único certificado encontrado está vencido"
                       : "todos os " + std::to_string(all.size()) + " certificados encontrados estão vencidos",
                   "os comandos recusam certificado vencido: obtenha o certificado renovado com a autoridade "
                   "certificadora e instale-o (" +
                       NoCertificateRemedy() + ")"});
  }
  if (auto serial = settings::Get(settings::kCertSerial); serial && !serial->empty()) {
    out.push_back(CheckPresetSerial(NormalizarNumeroSerie(*serial), all, now));
  }
  return out;
}

}  // namespace orvo
