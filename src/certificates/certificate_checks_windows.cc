// The certificate check of the Windows store: the current user's personal
// ("MY") store, listed as the picker lists it.
#include <memory>
#include <string>

#include "certificates/capi_source.h"
#include "certificates/certificate_checks_sources.h"

namespace orvo {

void CheckConfiguredSources(std::vector<CheckResult>& out, std::vector<Found>& all) {
  const std::string subject = "Repositório pessoal do Windows";
  SourceListing listing;
  try {
    listing = ListSource(std::make_unique<CapiSource>());
  } catch (const std::exception& e) {
    out.push_back({subject, CheckStatus::kFailure, std::string("o repositório não abre: ") + e.what(),
                   "confira o perfil do usuário do Windows"});
    return;
  }
  out.push_back(Finish(subject, "", listing));
  all.insert(all.end(), listing.found.begin(), listing.found.end());
}

std::string NoCertificateRemedy() {
  return "importe o certificado A1 (.pfx) no repositório pessoal do Windows ou conecte o token A3 com o "
         "driver do fabricante instalado";
}

}  // namespace orvo
