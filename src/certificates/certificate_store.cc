#include "certificates/certificate_store.h"

#include "certificates/certificado_x509.h"
#include "certificates/certificate_picker.h"
#include "platform/logging.h"
#include "util/engine_exception.h"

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
    const bool chain_member =
        e.certificate != nullptr && CertificadoDeAutoridade(e.certificate.get()) && e.has_private_key != true;
    if (!chain_member) entries_.push_back(std::move(e));
  }
  for (const std::string& w : warnings_) Logger()->warn("Certificados: {}", w);
  listed_ = true;
  return entries_;
}

const StoreEntry* CertificateStore::Find(const std::string& numero_serie, const std::string& origin) {
  if (!listed_) List();
  const StoreEntry* first = nullptr;
  for (const StoreEntry& e : entries_) {
    if (e.certificate == nullptr || e.numero_serie != numero_serie) continue;
    if (origin.empty() || e.origin == origin) return &e;
    if (first == nullptr) first = &e;
  }
  if (first != nullptr) return first;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].certificate != nullptr) continue;
    try {
      if (Complete(i).numero_serie == numero_serie) return &entries_[i];
    } catch (const std::exception& e) {
      Logger()->warn("Certificados: {}: {}", entries_[i].origin, e.what());
    }
  }
  return nullptr;
}

std::optional<std::size_t> PickedEntry(const std::vector<StoreEntry>& entries, const std::string& answer) {
  if (const std::size_t colon = answer.find(':'); colon != std::string::npos) {
    const std::string row = answer.substr(0, colon);
    if (row.empty() || row.size() > 9 || row.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t index = std::stoul(row);
    if (index == 0 || index > entries.size() || entries[index - 1].numero_serie != answer.substr(colon + 1)) {
      return std::nullopt;
    }
    return index - 1;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].certificate != nullptr && entries[i].numero_serie == answer) return i;
  }
  return std::nullopt;
}

const StoreEntry& CertificateStore::Complete(std::size_t index) {
  StoreEntry& e = entries_.at(index);
  if (e.certificate == nullptr) {
    if (!e.key_access) throw EngineException("Certificado de " + e.origem + " não pode ser lido");
    e.key_access->ReadCertificate(e);
    if (e.certificate == nullptr) throw EngineException("Certificado de " + e.origem + " não pode ser lido");
  }
  return e;
}

}  // namespace orvo
