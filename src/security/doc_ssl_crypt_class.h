// DocSSLCryptClass: the base of the crypt implementations behind DocSSL. It
// holds the record of the current certificate, the store listing and the
// loaded flag, runs the shared loading sequence, and refuses every operation
// an implementation does not provide.
//
// Owned by one DocSSL and used from one thread at a time.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <mutex>

#include "certificates/dados_certificado.h"
#include "certificates/ssl_types.h"

namespace orvo {

class DocSSL;

class DocSSLCryptClass {
 public:
  // The crypt object keeps a non-owning reference to its owner.
  explicit DocSSLCryptClass(DocSSL& owner);
  virtual ~DocSSLCryptClass();
  DocSSLCryptClass(const DocSSLCryptClass&) = delete;
  DocSSLCryptClass& operator=(const DocSSLCryptClass&) = delete;

  // ClassName is the name the refusal messages carry.
  virtual std::string ClassName() const { return "DocSSLCryptClass"; }

  // CertificadoX509 and ChavePrivada observe the loaded certificate and its
  // private key (the key is opened on first call, asking for a PIN when the
  // token needs one). Both stay valid until the certificate is unloaded.
  // Base: null.
  virtual X509* CertificadoX509();
  virtual EVP_PKEY* ChavePrivada();

  // CertPFXData returns the owner's DadosPFX (base).
  virtual std::string CertPFXData();

  virtual void CarregarCertificadoDeArquivoPFX();
  virtual void CarregarCertificadoDeURLPFX();
  virtual void CarregarCertificadoDeDadosPFX();
  virtual void CarregarCertificadoDeNumeroSerie();
  virtual void LerDadosCertificadoCarregado();
  virtual void Clear();
  virtual std::string Versao();

  // CalcHash returns the raw digest of the stream, or the signature of its
  // digest with the loaded certificate's key when assina.
  virtual std::string CalcHash(std::istream& stream, SSLDgst digest, bool assina);
  virtual bool ValidarHash(std::istream& stream, SSLDgst digest, std::string_view hash, bool assinado);

  virtual void DescarregarCertificado();
  virtual std::string SelecionarCertificado();
  virtual void LerCertificadosStore();
  virtual bool CarregarCertificadoPublico(std::string_view dados_x509_base64);

  // ChaveAbertaEmSoftware tells whether the key is open and held in
  // software (not on a hardware token), so other threads may sign with it.
  // Base: false.
  virtual bool ChaveAbertaEmSoftware() const { return false; }

  // AdotarChaveAberta makes this object hold `origem`'s loaded certificate
  // and its opened key, shared and never changed, for signing on another
  // thread. Returns false when `origem` has no such key. Base: false.
  virtual bool AdotarChaveAberta(DocSSLCryptClass& origem);

  // TravarChave holds the key for one use of it: signatures with a key kept
  // outside OpenSSL's memory (a token, the system's key store) take turns
  // across the objects sharing it. Holds nothing for keys in memory. Base:
  // nothing.
  virtual std::unique_lock<std::mutex> TravarChave() { return {}; }

  // CarregarCertificado unloads, then loads from the owner's configured
  // source (URLPFX, DadosPFX, ArquivoPFX, NumeroSerie, first set wins). A
  // failed load leaves nothing loaded.
  void CarregarCertificado();

  orvo::DadosCertificado& DadosCertificado() { return dados_certificado_; }
  orvo::ListaCertificados& ListaCertificados() { return lista_certificados_; }
  bool CertificadoLido() const { return certificado_lido_; }

 protected:
  // NaoSuportado raises "\"op\" não suportado em: <ClassName>".
  [[noreturn]] void NaoSuportado(const char* op) const;

  DocSSL& ssl_;
  orvo::DadosCertificado dados_certificado_;
  orvo::ListaCertificados lista_certificados_;
  bool certificado_lido_ = false;
};

}  // namespace orvo
