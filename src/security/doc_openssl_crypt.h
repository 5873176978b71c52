// DocOpenSSLCrypt: the crypt implementation on OpenSSL 3 (SSLCryptLib
// cryOpenSSL). Certificates come from PKCS#12 content or from the personal
// store (PKCS#11 tokens, the NSS database, a PKCS#12 folder); digests and
// RSA signatures are computed with OpenSSL, with the key wherever it lives.
//
// Owns the loaded certificate, the way to its key and the key once opened.
#pragma once

#include <memory>

#include "certificates/certificate_source.h"
#include "certificates/certificate_store.h"
#include "security/doc_ssl_crypt_class.h"

namespace orvo {

class DocOpenSSLCrypt : public DocSSLCryptClass {
 public:
  explicit DocOpenSSLCrypt(DocSSL& owner);
  ~DocOpenSSLCrypt() override;

  std::string ClassName() const override { return "DocOpenSSLCrypt"; }

  X509* CertificadoX509() override;
  EVP_PKEY* ChavePrivada() override;
  std::string CertPFXData() override;
  void CarregarCertificadoDeDadosPFX() override;
  void CarregarCertificadoDeNumeroSerie() override;
  void LerDadosCertificadoCarregado() override;
  std::string Versao() override;
  std::string CalcHash(std::istream& stream, SSLDgst digest, bool assina) override;
  bool ValidarHash(std::istream& stream, SSLDgst digest, std::string_view hash, bool assinado) override;
  void DescarregarCertificado() override;
  std::string SelecionarCertificado() override;
  void LerCertificadosStore() override;
  bool CarregarCertificadoPublico(std::string_view dados_x509_base64) override;

  bool ChaveAbertaEmSoftware() const override;
  bool AdotarChaveAberta(DocSSLCryptClass& origem) override;
  std::unique_lock<std::mutex> TravarChave() override;

  // Store gives the personal store (built from the settings on first use).
  CertificateStore& Store();

 private:
  const EVP_MD* DigestOrRefuse(SSLDgst digest) const;
  void Unload();

  std::unique_ptr<CertificateStore> store_;
  X509Ptr certificado_;
  EvpPkeyPtr chave_;  // opened on first need
  // A signing context is kept for the key and digest of the last signature.
  EvpPkeyCtxPtr contexto_assinatura_;
  const EVP_MD* digest_assinatura_ = nullptr;
  const EVP_PKEY* chave_assinatura_ = nullptr;
  std::shared_ptr<KeyAccess> acesso_;  // null for PFX content and public-only certificates
  // Shared by every object holding a key that lives outside OpenSSL's
  // memory; null for keys in memory.
  std::shared_ptr<std::mutex> trava_chave_;
  SSLTipoCertificado tipo_ = SSLTipoCertificado::tpcDesconhecido;
  bool chave_exportavel_ = false;
  std::string nome_amigavel_;
  // The serial and source the picker's row named: loading that serial takes
  // that source, not the first one holding the same certificate.
  struct Escolha {
    std::string numero_serie;
    std::string origin;
  } escolha_;
};

}  // namespace orvo
