#include "security/certificate_store.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/settings.h"
#include "platform/shared_library.h"
#include "security/certificado_x509.h"
#include "security/certificate_settings.h"
#include "util/engine_exception.h"
#include "security/nss_database.h"
#include "security/pkcs11_source.h"
#include "security/pkcs12_folder.h"

namespace orvo {

namespace {

constexpr const char* kNone = "none";

std::string DefaultNssDb() {
  const std::filesystem::path db = std::filesystem::path(HomeFolder()) / ".pki" / "nssdb";
  std::error_code ec;
  return std::filesystem::is_directory(db, ec) ? "sql:" + db.string() : std::string();
}

}  // namespace

std::vector<std::unique_ptr<CertificateSource>> ConfiguredSources() {
  std::vector<std::unique_ptr<CertificateSource>> sources;
  std::vector<std::string> modules = settings::GetList(settings::kPkcs11Modules);
  if (modules.empty()) {
    if (std::string proxy = FindSystemLibrary(SystemLibrary::kPkcs11Proxy); !proxy.empty()) modules.push_back(proxy);
  }
  for (const std::string& m : modules) {
    if (m != kNone) sources.push_back(std::make_unique<Pkcs11Source>(m, "", "PKCS#11"));
  }
  const std::string nss = settings::GetOr(settings::kNssDb, DefaultNssDb());
  if (!nss.empty() && nss != kNone) {
    if (auto source = NssDatabaseSource(nss)) sources.push_back(std::move(source));
  }
  if (auto dir = settings::Get(settings::kPkcs12Dir)) {
    const std::string cache = (std::filesystem::path(CacheFolder()) / "pkcs12").string();
    sources.push_back(std::make_unique<Pkcs12Folder>(*dir, cache));
  }
  return sources;
}

CertificateStore::CertificateStore() : sources_from_settings_(true) {}

CertificateStore::CertificateStore(std::vector<std::unique_ptr<CertificateSource>> sources)
    : sources_(std::move(sources)) {}

CertificateStore::~CertificateStore() = default;

const std::vector<StoreEntry>& CertificateStore::List() {
  if (sources_from_settings_) {
    sources_ = ConfiguredSources();
    sources_from_settings_ = false;
  }
  entries_.clear();
  warnings_.clear();
  std::vector<StoreEntry> found;
  for (auto& source : sources_) {
    try {
      source->List(found, warnings_);
    } catch (const std::exception& e) {
      warnings_.push_back(e.what());
    }
  }
  for (StoreEntry& e : found) {
    // Chain certificates kept beside the user's own are not offered.
    const bool chain_member = CertificadoDeAutoridade(e.certificate.get()) && e.has_private_key != true;
    if (!chain_member) entries_.push_back(std::move(e));
  }
  for (const std::string& w : warnings_) Logger()->warn("Certificados: {}", w);
  listed_ = true;
  return entries_;
}

const StoreEntry* CertificateStore::Find(const std::string& numero_serie) {
  if (!listed_) List();
  for (const StoreEntry& e : entries_) {
    if (e.numero_serie == numero_serie) return &e;
  }
  return nullptr;
}

}  // namespace orvo
