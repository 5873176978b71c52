// The certificate source of the Windows build: the current user's personal
// store, whose providers reach smart cards and tokens themselves.
#include "certificates/capi_source.h"
#include "certificates/certificate_store.h"

namespace orvo {

std::vector<std::unique_ptr<CertificateSource>> ConfiguredSources() {
  std::vector<std::unique_ptr<CertificateSource>> sources;
  sources.push_back(std::make_unique<CapiSource>());
  return sources;
}

}  // namespace orvo
