// The eSocial HTTPS transport over WinHTTP, under Wine, against the eSocial
// simulator that doc_http_winhttp_test.py runs on the Linux side (TLS 1.2, a
// required client certificate): the simulator's CA is made a trusted root of
// this user, the client certificate is imported into the personal store and
// picked by its serial, two queries go over the transport, and a server whose
// certificate the system does not vouch for is refused. The driver then reads
// the simulator's records: one handshake for both queries, made with this
// certificate, and no request to the refused server.
#include "webservices/doc_http_winhttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/pem.h>

#include "platform/path_text.h"
#include "security/capi_certificate.h"
#include "security/capi_source.h"
#include "security/doc_ssl.h"
#include "security/openssl_util.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

constexpr const char* kAcaoConsulta =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0/"
    "ServicoConsultarLoteEventos/ConsultarLoteEventos";
constexpr const char* kEnvelopeConsulta =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:v1=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/"
    "v1_1_0\"><soapenv:Header/><soapenv:Body><v1:ConsultarLoteEventos><v1:consulta>"
    "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0\">"
    "<consultaLoteEventos><protocoloEnvio>1.2.202612.0000000000000000001</protocoloEnvio></consultaLoteEventos>"
    "</eSocial></v1:consulta></v1:ConsultarLoteEventos></soapenv:Body></soapenv:Envelope>";

std::string Required(const char* name) {
  const std::string value = testing::GetEnv(name).value_or("");
  EXPECT_FALSE(value.empty()) << name << " is not set (the test runs from doc_http_winhttp_test.py)";
  return value;
}

// Imports the driver's PKCS#12 (key kept exportable, as a file import does)
// into the current user's "MY" store, and removes certificate and key again.
class PersonalStoreImport {
 public:
  PersonalStoreImport(const std::string& pfx, const std::wstring& password) {
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(const_cast<char*>(pfx.data()))};
    CertStorePtr imported(PFXImportCertStore(&blob, password.c_str(), CRYPT_USER_KEYSET | CRYPT_EXPORTABLE));
    EXPECT_TRUE(imported) << "PFXImportCertStore " << std::hex << GetLastError();
    my_.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
    EXPECT_TRUE(my_);
    if (!imported || !my_) return;
    const CERT_CONTEXT* c = nullptr;
    while ((c = CertEnumCertificatesInStore(imported.get(), c)) != nullptr) {
      const CERT_CONTEXT* added = nullptr;
      EXPECT_TRUE(CertAddCertificateContextToStore(my_.get(), c, CERT_STORE_ADD_REPLACE_EXISTING, &added));
      if (added != nullptr) added_.emplace_back(added);
    }
    EXPECT_TRUE(CertControlStore(my_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr));
  }
  ~PersonalStoreImport() {
    for (CertContextPtr& c : added_) {
      DWORD size = 0;
      if (CertGetCertificateContextProperty(c.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
        std::vector<BYTE> bytes(size);
        CertGetCertificateContextProperty(c.get(), CERT_KEY_PROV_INFO_PROP_ID, bytes.data(), &size);
        const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(bytes.data());
        HCRYPTPROV unused = 0;
        CryptAcquireContextW(&unused, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                             CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
      }
      CertDeleteCertificateFromStore(c.release());
    }
    if (my_) CertControlStore(my_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  std::size_t added() const { return added_.size(); }

 private:
  CertStorePtr my_;
  std::vector<CertContextPtr> added_;
};

// Makes a PEM certificate a trusted root of the current user for the test's
// life.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(cert) << "CA file unreadable";
    if (!cert) return;
    const std::string der = CertificateDer(cert.get());
    root_.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
    EXPECT_TRUE(root_);
    const CERT_CONTEXT* added = nullptr;
    EXPECT_TRUE(root_ && CertAddEncodedCertificateToStore(root_.get(), X509_ASN_ENCODING,
                                                          reinterpret_cast<const BYTE*>(der.data()),
                                                          static_cast<DWORD>(der.size()),
                                                          CERT_STORE_ADD_REPLACE_EXISTING, &added))
        << std::hex << GetLastError();
    added_.reset(added);
    // Wine keeps a system store's changes until commit or close.
    if (root_) CertControlStore(root_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  ~TrustedRoot() {
    if (added_) CertDeleteCertificateFromStore(added_.release());
    if (root_) CertControlStore(root_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  bool added() const { return added_ != nullptr; }

 private:
  CertStorePtr root_;
  CertContextPtr added_;
};

TEST(DocHttpWinHttpTest, QueriesWithTheStoreCertificateAndRefusesAnUnvouchedServer) {
  const std::string pfx = testing::ReadFile(PathFromUtf8(Required("ORVO_TEST_PFX")));
  ASSERT_FALSE(pfx.empty());
  const std::string senha = Required("ORVO_TEST_PFX_SENHA");
  PersonalStoreImport import(pfx, std::wstring(senha.begin(), senha.end()));
  ASSERT_EQ(import.added(), 1u);

  const TrustedRoot root(testing::ReadFile(PathFromUtf8(Required("ORVO_TEST_ROOT_CA"))));
  ASSERT_TRUE(root.added());

  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetSSLDgst(SSLDgst::dgstSHA256);
  ssl.SetNumeroSerie(Required("ORVO_TEST_SERIAL"));
  HttpTransportOptions options;
  options.timeout = std::chrono::milliseconds(20000);
  DocHttpWinHttp http(ssl, options);

  const std::string url = Required("ORVO_TEST_URL");
  for (int i = 0; i < 2; ++i) {
    std::string resposta;
    try {
      resposta = http.Enviar(kEnvelopeConsulta, url, true, "", "text/xml", kAcaoConsulta);
    } catch (const EngineException& e) {
      FAIL() << "query " << i << ": " << e.what();
    }
    EXPECT_EQ(http.HTTPResultCode(), 200) << resposta;
    EXPECT_NE(resposta.find("retornoProcessamentoLoteEventos"), std::string::npos) << resposta;
  }

  // The same transport refuses a peer whose chain the system does not vouch
  // for, before any request is sent.
  const std::string nao_confiavel = Required("ORVO_TEST_URL_NAO_CONFIAVEL");
  std::string falha;
  try {
    http.Enviar(kEnvelopeConsulta, nao_confiavel, true, "", "text/xml", kAcaoConsulta);
  } catch (const EngineException& e) {
    falha = e.what();
  }
  EXPECT_NE(falha.find("URL: " + nao_confiavel), std::string::npos) << falha;
  EXPECT_EQ(http.HTTPResultCode(), 0) << falha;
}

}  // namespace
}  // namespace orvo
