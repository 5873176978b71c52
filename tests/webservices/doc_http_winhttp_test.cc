// The eSocial HTTPS transport over WinHTTP, under Wine, against the eSocial
// simulator that doc_http_winhttp_test.py runs on the Linux side (TLS 1.2, a
// required client certificate): the simulator's CA is made a trusted root of
// this user, the client certificate is imported into the personal store and
// picked by its serial, two queries go over the transport, and a server whose
// certificate the system does not vouch for is refused. The driver then reads
// the simulator's records: one handshake for both queries, made with this
// certificate, and no request to the refused server.
#include "webservices/doc_http_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/pem.h>

#include "certificates/capi_certificate.h"
#include "certificates/capi_source.h"
#include "certificates/openssl_util.h"
#include "platform/path_text.h"
#include "security/doc_ssl.h"
#include "support/environment.h"
#include "support/personal_store_import.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"
#include "webservices/consulta_envelope.h"

namespace orvo {
namespace {

std::string Required(const char* name) {
  const std::string value = testing::GetEnv(name).value_or("");
  EXPECT_FALSE(value.empty()) << name << " is not set (the test runs from doc_http_winhttp_test.py)";
  return value;
}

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
    EXPECT_TRUE(root_ && CertAddEncodedCertificateToStore(
                             root_.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added))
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
  const testing::PersonalStoreImport import(pfx, senha);
  ASSERT_EQ(import.added(), 1u);

  const TrustedRoot root(testing::ReadFile(PathFromUtf8(Required("ORVO_TEST_ROOT_CA"))));
  ASSERT_TRUE(root.added());

  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetSSLDgst(SSLDgst::dgstSHA256);
  ssl.SetNumeroSerie(Required("ORVO_TEST_SERIAL"));
  HttpTransportOptions options;
  options.timeout = std::chrono::milliseconds(20000);
  DocHttpTransport http(ssl, options);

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
