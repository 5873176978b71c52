// DocSSL: the single object through which the eSocial engine reaches
// certificates, digests, RSA signatures, XML signatures and HTTPS. It owns the
// crypt implementation chosen by SSLCryptLib, the certificate source settings
// (serial number, PFX file or content, password) and the XML signer.
//
// Belongs to one engine and is used from one command thread at a time; it is
// not thread-safe.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "certificates/dados_certificado.h"
#include "certificates/ssl_types.h"
#include "platform/date_time.h"
#include "platform/secure_buffer.h"
#include "security/doc_ssl_crypt_class.h"

namespace orvo {

class DocSSLXmlSignClass;

// Frees the XML signer; defined with the signer.
struct DocSSLXmlSignDeleter {
  void operator()(DocSSLXmlSignClass* p) const;
};

class DocSSL {
 public:
  // PFXDownloader fetches url into body and returns the HTTP status; it is
  // supplied by the HTTP layer for certificates kept at an address.
  using PFXDownloader = std::function<int(const std::string& url, std::string& body)>;

  DocSSL();
  ~DocSSL();
  DocSSL(const DocSSL&) = delete;
  DocSSL& operator=(const DocSSL&) = delete;

  // --- Crypt implementation ---
  SSLCryptLib GetSSLCryptLib() const { return ssl_crypt_lib_; }
  // SetSSLCryptLib replaces the crypt object (unloading the certificate):
  // cryNone gives the base class, cryOpenSSL the OpenSSL implementation;
  // other values raise EngineException.
  void SetSSLCryptLib(SSLCryptLib lib);
  DocSSLCryptClass& SSLCryptClass() { return *ssl_crypt_class_; }

  // --- Certificate source. A non-empty new value clears the competing
  // sources and unloads a loaded certificate; an equal value changes nothing.
  const std::string& NumeroSerie() const { return numero_serie_; }
  // SetNumeroSerie stores the value without blanks, upper-cased and trimmed.
  void SetNumeroSerie(std::string_view value);
  const std::string& ArquivoPFX() const { return arquivo_pfx_; }
  void SetArquivoPFX(std::string_view value);
  const std::string& DadosPFX() const { return dados_pfx_; }
  void SetDadosPFX(std::string_view value);
  const std::string& URLPFX() const { return url_pfx_; }
  void SetURLPFX(std::string_view value);
  // Senha is the PFX password or the token PIN. Setting it (even to empty)
  // unloads the certificate; the value is wiped when replaced and when the
  // DocSSL dies.
  const SecureString& Senha() const { return senha_; }
  void SetSenha(std::string_view value);

  SSLStoreLocation StoreLocation() const { return store_location_; }
  void SetStoreLocation(SSLStoreLocation v) { store_location_ = v; }
  const std::string& StoreName() const { return store_name_; }
  void SetStoreName(std::string v) { store_name_ = std::move(v); }

  SSLDgst GetSSLDgst() const { return ssl_dgst_; }
  void SetSSLDgst(SSLDgst d) { ssl_dgst_ = d; }

  void SetPFXDownloader(PFXDownloader downloader) { pfx_downloader_ = std::move(downloader); }
  const PFXDownloader& GetPFXDownloader() const { return pfx_downloader_; }

  // --- Certificate operations (EngineException on failure) ---
  // SelecionarCertificado shows the picker (or takes ORVO_CERT_SERIAL) and
  // returns the chosen serial, loading that certificate; empty when the user
  // cancelled.
  std::string SelecionarCertificado();
  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  void DescarregarCertificado();
  void LerCertificadosStore();
  bool CarregarCertificadoPublico(std::string_view dados_x509_base64);
  // ValidarCNPJCertificado raises when a 14-digit document CNPJ is invalid
  // or its root differs from the certificate's 14-digit CNPJ.
  void ValidarCNPJCertificado(std::string_view cnpj_documento);
  bool CertificadoLido() const;

  // CertificadoX509 and ChavePrivada load the certificate when needed and
  // return non-owning observers valid until it is unloaded (for the TLS
  // client certificate of the HTTPS transport). ChavePrivada opens the key,
  // asking for the token PIN at most once per run.
  X509* CertificadoX509();
  EVP_PKEY* ChavePrivada();
  // CopiaParaAssinar returns a DocSSL of its own for another thread: the
  // same libraries and digest, holding this one's certificate and opened key
  // (shared, never changed). Null unless the key is open and held in
  // software, and no AntesDeAssinar handler is set.
  std::unique_ptr<DocSSL> CopiaParaAssinar();
  // TravarChave holds the key for one use of it outside the signer (the TLS
  // handshake), while other threads may sign with a copy; see
  // DocSSLCryptClass::TravarChave.
  std::unique_lock<std::mutex> TravarChave() { return ssl_crypt_class_->TravarChave(); }

  // CertPFXData: DadosPFX when set, else the loaded certificate and key as
  // PKCS#12 protected by Senha (EngineExceptionNoPrivateKey for token keys).
  std::string CertPFXData();
  std::string Versao();

  // Fields of the loaded certificate's record; each loads the certificate
  // first when nothing is loaded yet.
  std::string CertNumeroSerie();
  DateTime CertDataVenc();
  std::string CertCertificadora();
  std::string CertIssuerName();
  std::string CertSubjectName();
  std::string CertRazaoSocial();
  std::string CertCNPJ();
  SSLTipoCertificado CertTipo();

  orvo::DadosCertificado& DadosCertificado() { return ssl_crypt_class_->DadosCertificado(); }
  orvo::ListaCertificados& ListaCertificados() { return ssl_crypt_class_->ListaCertificados(); }

  // --- Digests and signatures. Input is read in 32 KiB blocks; an empty
  // input raises "Stream vazio". With assina the result is the RSA PKCS#1
  // v1.5 signature of the digest, most significant byte first.
  std::string CalcHash(std::istream& stream, SSLDgst digest, SSLHashOutput saida, bool assina);
  std::string CalcHash(std::string_view bytes, SSLDgst digest, SSLHashOutput saida, bool assina);
  // The list form hashes the lines, each ended by CR LF.
  std::string CalcHash(const std::vector<std::string>& linhas, SSLDgst digest, SSLHashOutput saida, bool assina);
  std::string CalcHashArquivo(const std::string& nome_arquivo, SSLDgst digest, SSLHashOutput saida, bool assina);
  // ValidarHash: with assinado, whether hash (raw bytes, most significant
  // first) is a valid signature of the input's digest with the certificate;
  // otherwise whether the input's raw digest occurs in hash.
  bool ValidarHash(std::istream& stream, SSLDgst digest, std::string_view hash, bool assinado);
  bool ValidarHash(std::string_view bytes, SSLDgst digest, std::string_view hash, bool assinado);
  bool ValidarHash(const std::vector<std::string>& linhas, SSLDgst digest, std::string_view hash, bool assinado);

  // --- XML signature and schema validation (doc_ssl_xml.cc) ---
  // The XML signer implementations (xml_sign_class.h calls this type
  // orvo::SSLXmlSignLib).
  enum class SSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };

  // AntesDeAssinar gets a copy of the document and the signer's element
  // arguments before signing; if it changes the copy, the changed copy is the
  // result of Assinar and no signer runs.
  using AntesDeAssinarEvent = std::function<void(
      std::string& conteudo_xml, const std::string& doc_element, const std::string& inf_element,
      const std::string& signature_node, const std::string& selection_namespaces, const std::string& id_signature)>;
  void SetAntesDeAssinar(AntesDeAssinarEvent handler) { antes_de_assinar_ = std::move(handler); }

  SSLXmlSignLib GetSSLXmlSignLib() const { return ssl_xml_sign_lib_; }
  // SetSSLXmlSignLib replaces the signer: xsNone gives the base class (which
  // signs nothing), xsLibXml2 the libxml2 signer; other values raise
  // EngineException. An equal value changes nothing.
  void SetSSLXmlSignLib(SSLXmlSignLib lib);
  DocSSLXmlSignClass& SSLXmlSignClass();

  // Assinar returns conteudo_xml (UTF-8 bytes) with an enveloped signature
  // made by the signer with the loaded certificate and GetSSLDgst(); a UTF-8
  // declaration of the input is kept. See DocSSLXmlSignLibXml2::Assinar for
  // the arguments. EngineException on failure.
  std::string Assinar(const std::string& conteudo_xml, const std::string& doc_element, const std::string& inf_element,
                      const std::string& signature_node, const std::string& selection_namespaces,
                      const std::string& id_signature, const std::string& id_attr,
                      const std::string& id_signature_value);

  // Validar answers whether conteudo_xml is valid against the XSD file
  // arq_schema, with the reason in msg_erro when not. Raises EngineException
  // "Arquivo de Schema não especificado" for an empty path and
  // "Arquivo \r\n<path>\r\nNão encontrado" for a missing file.
  bool Validar(const std::string& conteudo_xml, const std::string& arq_schema, std::string& msg_erro);

 private:
  SSLXmlSignLib ssl_xml_sign_lib_ = SSLXmlSignLib::xsNone;
  std::unique_ptr<DocSSLXmlSignClass, DocSSLXmlSignDeleter> ssl_xml_sign_class_;  // created on first use
  AntesDeAssinarEvent antes_de_assinar_;

 public:
  // --- end of XML signature and schema validation ---

 private:
  friend class DocSSLCryptClass;
  friend class DocOpenSSLCrypt;

  // ClearSenhaKeepingCertificate forgets the password without unloading
  // (a PIN the token refused).
  void ClearSenhaKeepingCertificate() { senha_.Clear(); }
  void UnloadIfLoaded();
  void LoadIfNeededForField();

  SSLCryptLib ssl_crypt_lib_ = SSLCryptLib::cryNone;
  std::unique_ptr<DocSSLCryptClass> ssl_crypt_class_;
  std::string numero_serie_;
  std::string arquivo_pfx_;
  std::string dados_pfx_;
  std::string url_pfx_;
  SecureString senha_;
  SSLStoreLocation store_location_ = SSLStoreLocation::slCurrentUser;
  std::string store_name_ = "My";
  SSLDgst ssl_dgst_ = SSLDgst::dgstSHA1;
  PFXDownloader pfx_downloader_;
};

}  // namespace orvo
