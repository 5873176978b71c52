#include "certificates/pkcs12_folder.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "certificates/certificado_x509.h"
#include "certificates/certificate_holder.h"
#include "certificates/pkcs12_file.h"
#include "certificates/secret_prompt.h"
#include "platform/file_access.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

bool IsPkcs12Name(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".pfx" || ext == ".p12";
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  std::string hex = HexUpper(std::string_view(reinterpret_cast<char*>(md), sizeof md));
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
  return hex;
}

struct CachedCertificate {
  X509Ptr certificate;
  std::string friendly_name;
  bool has_key = false;
};

std::optional<CachedCertificate> ReadCache(const fs::path& file) {
  std::optional<std::string> text = ReadWholeFile(file);
  if (!text) return std::nullopt;
  try {
    nlohmann::json j = nlohmann::json::parse(*text);
    CachedCertificate c;
    c.certificate = CertificateFromDer(Base64Decode(j.at("certificado").get<std::string>()));
    if (!c.certificate) return std::nullopt;
    c.friendly_name = j.value("nome_amigavel", "");
    c.has_key = j.value("chave_privada", false);
    return c;
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged cache entry is rebuilt
  }
}

void WriteCache(const fs::path& file, const CachedCertificate& c) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The cache holds public certificates only; keeping it private is a
  // courtesy, so a refusal does not stop the listing.
  (void)RestrictToOwner(file.parent_path());
  nlohmann::json j = {{"certificado", Base64Encode(CertificateDer(c.certificate.get()))},
                      {"nome_amigavel", c.friendly_name},
                      {"chave_privada", c.has_key}};
  const fs::path tmp = fs::path(file) += ".tmp";
  // The cache is an optimisation; listing goes on without it.
  if (!WriteWholeFile(tmp, j.dump())) return;
  fs::rename(tmp, file, ec);
}

// Opens the key of one file of the folder; the file is read again, so a file
// replaced since the listing is noticed. For a file listed without its
// certificate, ReadCertificate asks the password and reads it.
class Pkcs12FileKey : public KeyAccess {
 public:
  Pkcs12FileKey(fs::path path, std::string content_hash, std::string numero_serie, std::string holder,
                fs::path cache_file)
      : path_(std::move(path)),
        hash_(std::move(content_hash)),
        numero_serie_(std::move(numero_serie)),
        holder_(std::move(holder)),
        cache_file_(std::move(cache_file)) {}

  EvpPkeyPtr OpenKey(const SecureString& password) override {
    Pkcs12Content content = Open(password);
    if (NumeroSerieCertificado(content.certificate.get()) != numero_serie_) Changed();
    return std::move(content.key);
  }

  void ReadCertificate(StoreEntry& entry) override {
    Pkcs12Content content = Open(SecureString());
    CachedCertificate cached{std::move(content.certificate), content.friendly_name, content.key != nullptr};
    WriteCache(cache_file_, cached);
    numero_serie_ = NumeroSerieCertificado(cached.certificate.get());
    holder_ = HolderText(cached.certificate.get());
    entry.numero_serie = numero_serie_;
    entry.certificate = std::move(cached.certificate);
    if (!cached.friendly_name.empty()) entry.friendly_name = cached.friendly_name;
    entry.has_private_key = cached.has_key;
  }

  bool Exportable() const override { return true; }

 private:
  [[noreturn]] void Changed() const {
    throw EngineException("Arquivo: " + path_.string() + " foi alterado; liste os certificados novamente");
  }

  // Reads the file and opens it: with password when given, else with no
  // password when the file has none, else with the run's answer or by asking.
  Pkcs12Content Open(const SecureString& password) {
    std::optional<std::string> der = ReadWholeFile(path_);
    if (!der) throw EngineException("Arquivo: " + path_.string() + " não encontrado");
    if (Sha256Hex(*der) != hash_) Changed();
    if (!password.empty()) return OpenPkcs12(*der, password);
    if (CheckPkcs12Password(*der, SecureString()) == Pkcs12PasswordCheck::kRight) {
      return OpenPkcs12(*der, SecureString());
    }
    const std::string file = path_.filename().string();
    const std::string of_holder = holder_.empty() ? "" : " (certificado de " + holder_ + ")";
    SecretRequest request{Pkcs12SecretKey(hash_),
                          "Senha do arquivo " + file,
                          "Digite a senha do arquivo de certificado " + file + of_holder + ".",
                          "Senha incorreta. Digite de novo a senha do arquivo de certificado " + file + of_holder + ".",
                          "Senha do certificado não informada",
                          "A senha do arquivo de certificado " + file + " está incorreta."};
    Pkcs12Content content;
    ObtainSecret(request, [&](const SecureString& secret) {
      switch (CheckPkcs12Password(*der, secret)) {
        case Pkcs12PasswordCheck::kWrong: return false;
        case Pkcs12PasswordCheck::kNotPkcs12:
          throw EngineException("Arquivo " + path_.string() + " não é um PKCS#12 válido");
        case Pkcs12PasswordCheck::kRight: break;
      }
      content = OpenPkcs12(*der, secret);
      return true;
    });
    return content;
  }

  fs::path path_;
  std::string hash_;
  std::string numero_serie_;
  std::string holder_;
  fs::path cache_file_;
};

}  // namespace

std::string Pkcs12SecretKey(const std::string& content_hash) { return "pkcs12:" + content_hash; }

Pkcs12Folder::Pkcs12Folder(std::string folder, std::string cache_folder)
    : folder_(std::move(folder)), cache_folder_(std::move(cache_folder)) {}

void Pkcs12Folder::List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(PathFromUtf8(folder_), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && IsPkcs12Name(it->path())) files.push_back(it->path());
  }
  if (ec) {
    warnings.push_back("Pasta de certificados PKCS#12 " + folder_ + " não pode ser lida: " + ec.message());
    return;
  }
  std::sort(files.begin(), files.end());

  for (const fs::path& path : files) {
    std::optional<std::string> der = ReadWholeFile(path);
    if (!der) {
      warnings.push_back("Arquivo " + path.string() + " não pode ser lido");
      continue;
    }
    const std::string hash = Sha256Hex(*der);
    const fs::path cache_file = PathFromUtf8(cache_folder_) / PathFromUtf8(hash + ".json");
    std::optional<CachedCertificate> cached = ReadCache(cache_file);
    if (!cached) {
      // A file never opened before is read here only when it needs no
      // password; otherwise it is listed by its name, and its password is
      // asked when the user chooses it.
      const Pkcs12PasswordCheck check = CheckPkcs12Password(*der, SecureString());
      if (check == Pkcs12PasswordCheck::kNotPkcs12) {
        warnings.push_back("Arquivo " + path.string() + " não é um PKCS#12 válido");
        continue;
      }
      if (check == Pkcs12PasswordCheck::kRight) {
        try {
          Pkcs12Content content = OpenPkcs12(*der, SecureString());
          cached = CachedCertificate{std::move(content.certificate), content.friendly_name, content.key != nullptr};
        } catch (const EngineException& e) {
          warnings.push_back("Arquivo " + path.string() + " não listado: " + e.what());
          continue;
        }
        WriteCache(cache_file, *cached);
      }
    }
    StoreEntry entry;
    entry.origem = "Arquivo " + path.filename().string();
    entry.origin = "PKCS#12: " + path.string();
    entry.tipo = SSLTipoCertificado::tpcA1;
    std::string holder;
    if (cached) {
      entry.numero_serie = NumeroSerieCertificado(cached->certificate.get());
      holder = HolderText(cached->certificate.get());
      entry.certificate = std::move(cached->certificate);
      entry.friendly_name = cached->friendly_name.empty() ? path.filename().string() : cached->friendly_name;
      entry.has_private_key = cached->has_key;
    } else {
      entry.friendly_name = path.filename().string();
    }
    entry.key_access = std::make_shared<Pkcs12FileKey>(path, hash, entry.numero_serie, holder, cache_file);
    out.push_back(std::move(entry));
  }
}

}  // namespace orvo
