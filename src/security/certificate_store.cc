/*
 * Merges the certificates of several sources into one filtered list and looks entries up by serial
 * text. Sources are built on the first List and kept, while each List refills the entries and
 * warnings. Find lists only when nothing was listed before.
 */
#include "security/certificate_store.h"

#include "platform/logging.h"
#include "security/certificado_x509.h"

namespace orvo {

CertificateStore::CertificateStore() : sources_from_settings_(true) {}

CertificateStore::CertificateStore(std::vector<std::unique_ptr<CertificateSource>> sources)
    : sources_(std::move(sources)) {}

CertificateStore::~CertificateStore() = default;

const std::vector<StoreEntry>& CertificateStore::List() {
  if (sources_from_settings_) {
    sources_ = ConfiguredSources();
    sources_from_settings_ = false;
  }
  // This destroys the entries that earlier Find pointers refer to, so callers must copy what they
  // need before listing again.
  entries_.clear();
  warnings_.clear();
  std::vector<StoreEntry> found;
  for (auto& source : sources_) {
    try {
      // Entries that a source appended before raising stay in found.
      source->List(found, warnings_);
    } catch (const std::exception& e) {
      warnings_.push_back(e.what());
    }
  }
  // An authority certificate is dropped when has_private_key is false and also when it is unknown;
  // only a definite true keeps it.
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
