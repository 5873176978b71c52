/*
 * Loads a certificate, opens its private key when first needed, and hashes, signs and verifies
 * with them. A certificate arrives from PFX bytes, from the store by serial number, from another
 * object through AdotarChaveAberta, or as public data without a key. DocSSL holds the serial,
 * password and PFX bytes, and this class calls back into it to read them or to trigger a load.
 * CalcHash opens the key before taking its lock, because the lock is created with the key. Unload
 * drops the certificate and key but keeps the store and the picker's choice.
 */
#include "security/doc_openssl_crypt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "certificates/certificado_x509.h"
#include "certificates/certificate_picker.h"
#include "certificates/certificate_settings.h"
#include "certificates/pkcs12_file.h"
#include "platform/logging.h"
#include "platform/settings.h"
#include "security/digest.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"

namespace orvo {

DocOpenSSLCrypt::DocOpenSSLCrypt(DocSSL& owner) : DocSSLCryptClass(owner) {}

// Releases the signing context and the key before acesso_. Plain member destruction, in reverse
// order of declaration, would let go of acesso_ first.
DocOpenSSLCrypt::~DocOpenSSLCrypt() { Unload(); }

CertificateStore& DocOpenSSLCrypt::Store() {
  if (!store_) store_ = std::make_unique<CertificateStore>();
  return *store_;
}

X509* DocOpenSSLCrypt::CertificadoX509() { return certificado_.get(); }

EVP_PKEY* DocOpenSSLCrypt::ChavePrivada() {
  // Returns null when there is no certificate. PFX content sets chave_ while loading, so the
  // opening below serves certificates that came from the store.
  if (chave_ || !certificado_) return chave_.get();
  if (!acesso_) return nullptr;
  chave_ = acesso_->OpenKey(ssl_.Senha());
  // Created once per opened key. AdotarChaveAberta hands the same mutex on, so objects sharing the
  // key take turns.
  if (chave_ && !chave_exportavel_) trava_chave_ = std::make_shared<std::mutex>();
  return chave_.get();
}

bool DocOpenSSLCrypt::ChaveAbertaEmSoftware() const {
  return chave_ != nullptr && certificado_lido_ && tipo_ == SSLTipoCertificado::tpcA1;
}

bool DocOpenSSLCrypt::AdotarChaveAberta(DocSSLCryptClass& origem) {
  auto* outro = dynamic_cast<DocOpenSSLCrypt*>(&origem);
  if (outro == nullptr || !outro->chave_ || !outro->certificado_) return false;
  Unload();
  // Both objects will free the certificate and the key, so this one needs references of its own,
  // taken before reset assumes ownership.
  if (X509_up_ref(outro->certificado_.get()) != 1) ThrowOpenSSL("X509_up_ref");
  certificado_.reset(outro->certificado_.get());
  if (EVP_PKEY_up_ref(outro->chave_.get()) != 1) ThrowOpenSSL("EVP_PKEY_up_ref");
  chave_.reset(outro->chave_.get());
  acesso_ = outro->acesso_;
  trava_chave_ = outro->trava_chave_;
  tipo_ = outro->tipo_;
  chave_exportavel_ = outro->chave_exportavel_;
  nome_amigavel_ = outro->nome_amigavel_;
  PreencherDadosCertificado(certificado_.get(), dados_certificado_);
  dados_certificado_.SetTipo(tipo_);
  // Marks the certificate as loaded, so that later calls use the adopted key instead of looking
  // for a source to load from.
  certificado_lido_ = true;
  return true;
}

std::unique_lock<std::mutex> DocOpenSSLCrypt::TravarChave() {
  // A default unique_lock holds nothing, so callers write the same code for keys in memory. Call
  // this after ChavePrivada, which creates the mutex.
  return trava_chave_ ? std::unique_lock<std::mutex>(*trava_chave_) : std::unique_lock<std::mutex>();
}

std::string DocOpenSSLCrypt::CertPFXData() {
  if (!ssl_.DadosPFX().empty()) return ssl_.DadosPFX();
  ssl_.CarregarCertificadoSeNecessario();
  EVP_PKEY* key = ChavePrivada();
  if (key == nullptr || !chave_exportavel_) {
    throw EngineExceptionNoPrivateKey("Certificado não permite Exportar Chave Privada.");
  }
  return CreatePkcs12(certificado_.get(), key, ssl_.Senha(), nome_amigavel_);
}

void DocOpenSSLCrypt::CarregarCertificadoDeDadosPFX() {
  Pkcs12Content content = OpenPkcs12(ssl_.DadosPFX(), ssl_.Senha());
  // Tested before any member is assigned, so PFX content without a key leaves this object as it
  // was.
  if (!content.key) {
    // CryptoAPI name kept on purpose: the program's own text (see pkcs12_file.cc).
    throw EngineException("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
  }
  certificado_ = std::move(content.certificate);
  chave_ = std::move(content.key);
  acesso_.reset();
  tipo_ = SSLTipoCertificado::tpcA1;
  chave_exportavel_ = true;
  nome_amigavel_ = content.friendly_name;
}

void DocOpenSSLCrypt::CarregarCertificadoDeNumeroSerie() {
  // The source the user picked for this serial, else the store's order.
  const std::string origin = escolha_.numero_serie == ssl_.NumeroSerie() ? escolha_.origin : std::string();
  const StoreEntry* entry = Store().Find(ssl_.NumeroSerie(), origin);
  if (entry == nullptr) {
    throw EngineException("Certificado Série: \"" + ssl_.NumeroSerie() + "\", não encontrado!");
  }
  Logger()->info("Certificado {} de {}", entry->numero_serie, entry->origin);
  // A separate copy, so the certificate does not depend on how long the store's entry lives.
  certificado_.reset(X509_dup(entry->certificate.get()));
  if (!certificado_) ThrowOpenSSL("X509_dup");
  chave_.reset();
  acesso_ = entry->key_access;
  tipo_ = entry->tipo;
  chave_exportavel_ = acesso_ && acesso_->Exportable();
  nome_amigavel_ = entry->friendly_name;
}

void DocOpenSSLCrypt::LerDadosCertificadoCarregado() {
  if (!certificado_) throw EngineException("Certificado Digital não Carregado!");
  PreencherDadosCertificado(certificado_.get(), dados_certificado_);
  dados_certificado_.SetTipo(tipo_);
  certificado_lido_ = true;
  // A PIN given as Senha is presented to the token right away, so a wrong
  // one fails the load instead of the first signature.
  if (tipo_ == SSLTipoCertificado::tpcA3 && !ssl_.Senha().empty() && !chave_) {
    try {
      ChavePrivada();
    } catch (const EngineException&) {
      ssl_.ClearSenhaKeepingCertificate();
      throw;
    }
  }
}

std::string DocOpenSSLCrypt::Versao() { return OpenSSL_version(OPENSSL_VERSION); }

const EVP_MD* DocOpenSSLCrypt::DigestOrRefuse(SSLDgst digest) const {
  const EVP_MD* md = EvpDigest(digest);
  if (md == nullptr) {
    throw EngineException(std::string("Digest ") + SSLDgstName(digest) + " não suportado em " + ClassName());
  }
  return md;
}

std::string DocOpenSSLCrypt::CalcHash(std::istream& stream, SSLDgst digest, bool assina) {
  const EVP_MD* md = DigestOrRefuse(digest);
  try {
    if (!assina) return DigestStream(stream, md);
    ssl_.CarregarCertificadoSeNecessario();
    EVP_PKEY* key = ChavePrivada();
    if (key == nullptr) throw EngineException("O recipiente da chave não pôde ser aberto");
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      throw EngineException("A chave privada do certificado não é RSA");
    }
    // The stream is hashed before the lock is taken, so a large one does not hold up other signers
    // sharing the key.
    const std::string digest_bytes = DigestStream(stream, md);
    std::unique_lock<std::mutex> vez = TravarChave();
    // The context is reused while key and digest stay the same: ten SHA-256 signatures in a row
    // build one context, and a SHA-1 request in between forces a rebuild.
    if (!contexto_assinatura_ || digest_assinatura_ != md || chave_assinatura_ != key) {
      contexto_assinatura_ = NewSignContext(key, md);
      digest_assinatura_ = md;
      chave_assinatura_ = key;
    }
    return SignDigest(contexto_assinatura_.get(), digest_bytes);
  } catch (const EngineException&) {
    throw;
  } catch (const std::exception& e) {
    // Read before the queue is cleared, or the code would be lost from the message.
    const std::uint32_t code = LastOpenSSLCode();
    ERR_clear_error();
    throw EngineException(std::string(e.what()) + " , erro: $" + HexCode(code));
  }
}

bool DocOpenSSLCrypt::ValidarHash(std::istream& stream, SSLDgst digest, std::string_view hash, bool assinado) {
  const EVP_MD* md = DigestOrRefuse(digest);
  if (!assinado) return hash.find(DigestStream(stream, md)) != std::string_view::npos;
  if (!certificado_) ssl_.CarregarCertificado();
  // Verifying needs the public key alone, so it also works after CarregarCertificadoPublico, where
  // ChavePrivada returns null.
  EvpPkeyPtr pub(X509_get_pubkey(certificado_.get()));
  if (!pub) ThrowOpenSSL("CryptImportPublicKeyInfo");  // kept on purpose, see digest.cc
  return VerifyStream(stream, md, pub.get(), hash);
}

void DocOpenSSLCrypt::Unload() {
  // The context goes together with the two pointers it was made for, since a stale one could equal
  // the address of a key opened later. store_ and escolha_ stay, so reloading the same serial
  // after a password change still takes the picked source.
  contexto_assinatura_.reset();
  digest_assinatura_ = nullptr;
  chave_assinatura_ = nullptr;
  chave_.reset();
  certificado_.reset();
  acesso_.reset();
  trava_chave_.reset();
  tipo_ = SSLTipoCertificado::tpcDesconhecido;
  chave_exportavel_ = false;
  nome_amigavel_.clear();
}

void DocOpenSSLCrypt::DescarregarCertificado() {
  Unload();
  DocSSLCryptClass::DescarregarCertificado();
}

std::string DocOpenSSLCrypt::SelecionarCertificado() {
  // Runs before the dialog, so cancelling leaves no certificate loaded.
  DescarregarCertificado();
  std::string result;
  std::string origin;
  if (auto preset = settings::Get(settings::kCertSerial)) {
    result = *preset;  // the first source holding it, in the store's order
  } else {
    const std::vector<StoreEntry>& entries = Store().List();
    const std::string answer = PickCertificate(entries);
    if (!answer.empty()) {
      const std::optional<std::size_t> index = PickedEntry(entries, answer);
      if (!index) throw EngineException("A seleção de certificados respondeu com uma linha desconhecida: " + answer);
      const StoreEntry& chosen = Store().Complete(*index);
      result = chosen.numero_serie;
      origin = chosen.origin;
    }
  }
  DescarregarCertificado();
  if (!result.empty()) {
    ssl_.SetNumeroSerie(result);
    // Keeps the serial as DocSSL normalized it, because CarregarCertificadoDeNumeroSerie compares
    // it with ssl_.NumeroSerie(). The store's own text could differ, and the chosen source would
    // then be ignored.
    escolha_ = {ssl_.NumeroSerie(), origin};
    ssl_.CarregarCertificado();
    result = ssl_.NumeroSerie();
  }
  return result;
}

void DocOpenSSLCrypt::LerCertificadosStore() {
  lista_certificados_.Clear();
  for (const StoreEntry& e : Store().List()) {
    if (e.certificate == nullptr) continue;  // not read yet: it is read when chosen
    orvo::DadosCertificado& dados = lista_certificados_.New();
    PreencherDadosCertificado(e.certificate.get(), dados);
    dados.SetTipo(e.tipo);
  }
}

bool DocOpenSSLCrypt::CarregarCertificadoPublico(std::string_view dados_x509_base64) {
  // Empty input therefore unloads and returns false. Unload also leaves tipo_ as tpcDesconhecido
  // and acesso_ null, so the certificate loaded below can verify but not sign.
  DescarregarCertificado();
  if (dados_x509_base64.empty()) return false;
  X509Ptr cert = CertificateFromDer(Base64Decode(dados_x509_base64));
  if (!cert) throw EngineException("CarregarCertificadoPublico: certificado inválido");
  certificado_ = std::move(cert);
  PreencherDadosCertificado(certificado_.get(), dados_certificado_);
  certificado_lido_ = true;
  return !dados_certificado_.SubjectName().empty();
}

}  // namespace orvo
