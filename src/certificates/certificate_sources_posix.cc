// The certificate sources of the Linux build, from the settings, in the
// order the store searches them: PKCS#11 modules (the p11-kit proxy by
// default), the browsers' NSS databases (Chromium's, then each Firefox
// profile's) and a folder of PKCS#12 files.
#include <filesystem>

#include "certificates/certificate_settings.h"
#include "certificates/certificate_store.h"
#include "certificates/nss_database.h"
#include "certificates/pkcs11_source.h"
#include "certificates/pkcs12_folder.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/shared_library.h"

namespace orvo {

namespace {

constexpr const char* kNone = "none";

}  // namespace

std::vector<std::unique_ptr<CertificateSource>> ConfiguredSources() {
  std::vector<std::unique_ptr<CertificateSource>> sources;
  std::vector<std::string> modules = settings::GetList(settings::kPkcs11Modules);
  if (modules.empty()) {
    if (std::string proxy = FindSystemLibrary(SystemLibrary::kPkcs11Proxy); !proxy.empty()) modules.push_back(proxy);
  }
  for (const std::string& m : modules) {
    if (m != kNone) sources.push_back(std::make_unique<Pkcs11Source>(m));
  }
  if (auto source = NssDatabaseSource(BrowserNssDatabases())) sources.push_back(std::move(source));
  if (auto dir = settings::Get(settings::kPkcs12Dir)) {
    const std::string cache = (std::filesystem::path(CacheFolder()) / "pkcs12").string();
    sources.push_back(std::make_unique<Pkcs12Folder>(*dir, cache));
  }
  return sources;
}

}  // namespace orvo
