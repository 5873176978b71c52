/*
 * Lists the .pfx and .p12 files of a folder and opens their keys later. The SHA-256 of a file's
 * content ties the steps together: it names the certificate's cache file, forms the key of the
 * password kept for the run, and lets OpenKey detect a changed file. List tries the cache first
 * and needs a password only on a miss; OpenKey always reads and decrypts the file itself.
 */
#include "security/pkcs12_folder.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "platform/file_access.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "security/certificado_x509.h"
#include "util/engine_exception.h"
#include "security/pkcs12_file.h"
#include "security/secret_prompt.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// The comparison ignores case, so "A.PFX" is accepted as ".pfx".
bool IsPkcs12Name(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".pfx" || ext == ".p12";
}

// Lower-case hex, 64 characters. The result goes into cache file names and secret keys, so another
// spelling would orphan existing cache files.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  std::string hex = HexUpper(std::string_view(reinterpret_cast<char*>(md), sizeof md));
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
  return hex;
}

// Opens the key of one file of the folder; the file is read again, so a file
// replaced since the listing is noticed.
class Pkcs12FileKey : public KeyAccess {
 public:
  Pkcs12FileKey(fs::path path, std::string content_hash, std::string numero_serie)
      : path_(std::move(path)), hash_(std::move(content_hash)), numero_serie_(std::move(numero_serie)) {}

  EvpPkeyPtr OpenKey(const SecureString& password) override {
    std::optional<std::string> der = ReadWholeFile(path_);
    if (!der) throw EngineException("Arquivo: " + path_.string() + " não encontrado");
    // Compared before a password is looked up, since the cached one belongs to the listed content.
    if (Sha256Hex(*der) != hash_) {
      throw EngineException("Arquivo: " + path_.string() + " foi alterado; liste os certificados novamente");
    }
    const std::string key = Pkcs12SecretKey(hash_);
    std::optional<SecureString> secret;
    // The order matters: a password from the caller wins, then the run's cached one, then an empty
    // one if the file accepts it, and the user is asked last.
    if (!password.empty()) {
      secret = password.Clone();
    } else if (auto cached = CachedSecret(key)) {
      secret = std::move(cached);
    } else if (CheckPkcs12Password(*der, SecureString()) == Pkcs12PasswordCheck::kRight) {
      secret = SecureString();
    } else {
      secret = AskSecret("Senha do certificado " + path_.filename().string());
      if (!secret) throw EngineException("Senha do certificado não informada");
    }
    Pkcs12Content content;
    try {
      content = OpenPkcs12(*der, *secret);
    } catch (const EngineException&) {
      // Without this a password that failed would be taken from the cache again on the next call,
      // and the user would not be asked.
      ForgetSecret(key);
      throw;
    }
    CacheSecret(key, *secret);
    // The content hash already matched, so a difference here means that the certificate shown by
    // the listing, which may come from the cache, is not the one in the file.
    if (NumeroSerieCertificado(content.certificate.get()) != numero_serie_) {
      throw EngineException("Arquivo: " + path_.string() + " foi alterado; liste os certificados novamente");
    }
    // Null when the file holds a certificate but no key.
    return std::move(content.key);
  }

  bool Exportable() const override { return true; }

 private:
  fs::path path_;
  std::string hash_;
  std::string numero_serie_;
};

struct CachedCertificate {
  X509Ptr certificate;
  std::string friendly_name;
  bool has_key = false;
};

// Returns nothing for a missing, malformed or undecodable entry, which List treats as a plain
// cache miss.
std::optional<CachedCertificate> ReadCache(const fs::path& file) {
  std::optional<std::string> text = ReadWholeFile(file);
  if (!text) return std::nullopt;
  try {
    nlohmann::json j = nlohmann::json::parse(*text);
    CachedCertificate c;
    // The certificate is required: at() throws when the field is absent and the catch below turns
    // that into a miss. The two fields after it fall back to defaults.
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
  // Written beside the target and then renamed, so a reader does not find a half-written entry:
  // "ab12.json.tmp" becomes "ab12.json". If the rename fails, the next listing simply misses the
  // cache again.
  const fs::path tmp = fs::path(file) += ".tmp";
  // The cache is an optimisation; listing goes on without it.
  if (!WriteWholeFile(tmp, j.dump())) return;
  fs::rename(tmp, file, ec);
}

}  // namespace

std::string Pkcs12SecretKey(const std::string& content_hash) { return "pkcs12:" + content_hash; }

Pkcs12Folder::Pkcs12Folder(std::string folder, std::string cache_folder)
    : folder_(std::move(folder)), cache_folder_(std::move(cache_folder)) {}

void Pkcs12Folder::List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) {
  std::error_code ec;
  std::vector<fs::path> files;
  // The increment reports through ec as well, so a directory that fails midway ends the loop and
  // is reported below, with none of its files listed.
  for (fs::directory_iterator it(PathFromUtf8(folder_), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && IsPkcs12Name(it->path())) files.push_back(it->path());
  }
  if (ec) {
    warnings.push_back("Pasta de certificados PKCS#12 " + folder_ + " não pode ser lida: " + ec.message());
    return;
  }
  // Directory order is unspecified; sorting keeps entries and password prompts in the same order
  // from run to run.
  std::sort(files.begin(), files.end());

  for (const fs::path& path : files) {
    std::optional<std::string> der = ReadWholeFile(path);
    if (!der) {
      warnings.push_back("Arquivo " + path.string() + " não pode ser lido");
      continue;
    }
    const std::string hash = Sha256Hex(*der);
    // Named by content, not by path: a renamed file still hits its entry, two identical files
    // share one, and an edited file misses.
    const fs::path cache_file = PathFromUtf8(cache_folder_) / PathFromUtf8(hash + ".json");
    std::optional<CachedCertificate> cached = ReadCache(cache_file);
    if (!cached) {
      std::optional<SecureString> password = CachedSecret(Pkcs12SecretKey(hash));
      Pkcs12PasswordCheck check = Pkcs12PasswordCheck::kWrong;
      // The empty password is tried before the user is bothered. Content that is not PKCS#12 also
      // skips the prompt and is reported by the check further down.
      if (!password) {
        password = SecureString();
        check = CheckPkcs12Password(*der, *password);
        if (check == Pkcs12PasswordCheck::kWrong) {
          password = AskSecret("Senha do arquivo de certificado " + path.filename().string());
          if (!password) {
            warnings.push_back("Arquivo " + path.string() + " não listado: senha não informada");
            continue;
          }
        }
      }
      // Checked again because the password may have come from the run's cache or from the prompt
      // since the first check.
      check = CheckPkcs12Password(*der, *password);
      if (check == Pkcs12PasswordCheck::kNotPkcs12) {
        warnings.push_back("Arquivo " + path.string() + " não é um PKCS#12 válido");
        continue;
      }
      if (check == Pkcs12PasswordCheck::kWrong) {
        warnings.push_back("Arquivo " + path.string() + " não listado: senha incorreta");
        continue;
      }
      // A file without a MAC passes the check with any password, so decryption can still fail
      // here; that skips this file and not the whole listing.
      try {
        Pkcs12Content content = OpenPkcs12(*der, *password);
        cached = CachedCertificate{std::move(content.certificate), content.friendly_name, content.key != nullptr};
      } catch (const EngineException& e) {
        warnings.push_back("Arquivo " + path.string() + " não listado: " + e.what());
        continue;
      }
      // Stored only after the file has opened, so a later OpenKey in the same run can use it
      // without asking.
      CacheSecret(Pkcs12SecretKey(hash), *password);
      WriteCache(cache_file, *cached);
    }
    StoreEntry entry;
    // Read before the next line moves the certificate away.
    entry.numero_serie = NumeroSerieCertificado(cached->certificate.get());
    entry.certificate = std::move(cached->certificate);
    // Files without a friendly name are shown under their file name.
    entry.friendly_name = cached->friendly_name.empty() ? path.filename().string() : cached->friendly_name;
    entry.origin = "PKCS#12: " + path.string();
    entry.tipo = SSLTipoCertificado::tpcA1;
    entry.has_private_key = cached->has_key;
    entry.key_access = std::make_shared<Pkcs12FileKey>(path, hash, entry.numero_serie);
    out.push_back(std::move(entry));
  }
}

}  // namespace orvo
