// DocSSL with certificates from PKCS#12 content and files: the source
// setters, loading and its errors, digests, RSA signatures checked by the
// openssl tool, and the refusals of the base crypt class.
#include "security/doc_ssl.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "certificates/openssl_util.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

using testing::CertRequest;
using testing::TestCert;
using testing::TestPki;

constexpr const char* kSenha = "s3nh@ PFX";

// Runs f and returns the text of its EngineException, so that a test compares the exact message.
// If nothing is thrown, the fixed text makes the comparison fail visibly; exceptions of other
// types are not caught and fail the test themselves.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "(no exception)";
}

// The certificate authority, certificate and PFX content are made once for the suite and shared
// through static pointers, so tests must treat them as read-only. The temporary folder, the PFX
// file in it and ssl_ are new for each test, so sources, password and loaded state do not carry
// over.
class DocSSLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    CertRequest pedido;
    // The first byte, 8A, has its top bit set, so DER puts a zero byte before it to keep the
    // integer positive. That is why the serial is read back as "008A0102".
    pedido.serial_hex = "8A0102";
    cert_ = new TestCert(pki_->Issue(pedido));
    pfx_ = new std::string(pki_->Pkcs12(*cert_, kSenha));
  }
  static void TearDownTestSuite() {
    delete pfx_;
    delete cert_;
    delete pki_;
  }

  void SetUp() override {
    // A new DocSSL starts with cryNone, whose class refuses the operations tested here, so a
    // library has to be chosen first.
    ssl_.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    arquivo_ = dir_.path() / "empresa.pfx";
    testing::WriteFile(arquivo_, *pfx_);
  }

  // Loads the shared certificate from its PFX file.
  void LoadFromFile() {
    ssl_.SetArquivoPFX(arquivo_.string());
    ssl_.SetSenha(kSenha);
    ssl_.CarregarCertificado();
  }

  static TestPki* pki_;
  static TestCert* cert_;
  static std::string* pfx_;
  testing::TempDir dir_;
  std::filesystem::path arquivo_;
  DocSSL ssl_;
};
TestPki* DocSSLTest::pki_ = nullptr;
TestCert* DocSSLTest::cert_ = nullptr;
std::string* DocSSLTest::pfx_ = nullptr;

// The last argument of CalcHash chooses between a plain digest (false) and a signature (true); no
// certificate is loaded here, so plain digests must work without one.
TEST_F(DocSSLTest, DigestsInEveryOutputForm) {
  struct Case {
    SSLDgst digest;
    const char* hex;
  };
  const Case kCases[] = {
      {SSLDgst::dgstMD5, "900150983CD24FB0D6963F7D28E17F72"},
      {SSLDgst::dgstSHA, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {SSLDgst::dgstSHA1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {SSLDgst::dgstSHA256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {SSLDgst::dgstSHA512,
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
       "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(SSLDgstName(c.digest));
    EXPECT_EQ(ssl_.CalcHash(std::string_view("abc"), c.digest, SSLHashOutput::outHexa, false), c.hex);
    // The binary form is tied to the known hexadecimal value first and then serves as the
    // reference for the Base64 form.
    const std::string raw = ssl_.CalcHash(std::string_view("abc"), c.digest, SSLHashOutput::outBinary, false);
    EXPECT_EQ(HexUpper(raw), c.hex);
    EXPECT_EQ(ssl_.CalcHash(std::string_view("abc"), c.digest, SSLHashOutput::outBase64, false), Base64Encode(raw));
  }
  // A literal value checks the Base64 form without relying on Base64Encode, which the loop uses on
  // the expected side.
  const std::string b64 = ssl_.CalcHash(std::string_view("abc"), SSLDgst::dgstSHA256, SSLHashOutput::outBase64, false);
  EXPECT_EQ(b64, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST_F(DocSSLTest, EveryInputFormHashesTheSameBytes) {
  // More than two 32 KiB blocks, with a partial last block.
  std::string big;
  // 70000 bytes are two blocks of 32768 and a rest of 4464. The alphabet's period of 26 does not
  // divide 32768, so blocks start at different letters and a repeated or swapped block would
  // change the digest.
  for (int i = 0; i < 70000; ++i) big += static_cast<char>('a' + i % 26);
  const std::string esperado = ssl_.CalcHash(std::string_view(big), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false);
  unsigned char md[32];
  unsigned int len = 0;
  // The reference comes from a single OpenSSL call over the whole buffer, independent of the way
  // ssl_ splits its input.
  EVP_Digest(big.data(), big.size(), md, &len, EVP_sha256(), nullptr);
  EXPECT_EQ(esperado, HexUpper(std::string_view(reinterpret_cast<char*>(md), len)));

  std::istringstream stream(big);
  stream.seekg(100);  // hashing starts at the beginning whatever the position
  EXPECT_EQ(ssl_.CalcHash(stream, SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false), esperado);
  const auto arquivo = dir_.Write("grande.bin", big);
  EXPECT_EQ(ssl_.CalcHashArquivo(arquivo.string(), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false), esperado);
  // A list of lines hashes as if CR LF followed each line, the last one included.
  EXPECT_EQ(ssl_.CalcHash(std::vector<std::string>{"abc", "def"}, SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false),
            ssl_.CalcHash(std::string_view("abc\r\ndef\r\n"), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false));
}

// Empty input raises an error in its text, list and file forms instead of giving the digest of
// zero bytes. An empty hash to compare with is an error too, not a mere false.
TEST_F(DocSSLTest, EmptyInputAndRefusedDigests) {
  EXPECT_EQ(Message([&] { ssl_.CalcHash(std::string_view(""), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false); }),
            "Stream vazio");
  EXPECT_EQ(
      Message([&] { ssl_.CalcHash(std::vector<std::string>{}, SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false); }),
      "Stream vazio");
  const auto vazio = dir_.Write("vazio.txt", "");
  EXPECT_EQ(Message([&] { ssl_.CalcHashArquivo(vazio.string(), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false); }),
            "Stream vazio");
  EXPECT_EQ(Message([&] { ssl_.ValidarHash(std::string_view("abc"), SSLDgst::dgstSHA256, "", false); }), "Hash vazio");
  // The message carries the name of the digest and of the crypt class in use, so a refusal shows
  // which library lacks the digest.
  for (SSLDgst d : {SSLDgst::dgstMD2, SSLDgst::dgstMD4, SSLDgst::dgstRMD160}) {
    SCOPED_TRACE(SSLDgstName(d));
    EXPECT_EQ(Message([&] { ssl_.CalcHash(std::string_view("abc"), d, SSLHashOutput::outHexa, false); }),
              std::string("Digest ") + SSLDgstName(d) + " não suportado em DocOpenSSLCrypt");
  }
}

TEST_F(DocSSLTest, SignaturesVerifyWithTheCertificatePublicKey) {
  LoadFromFile();
  const std::string dados = "<SignedInfo>conteúdo</SignedInfo>";
  struct Case {
    SSLDgst digest;
    const char* openssl_name;
  };
  for (const Case& c :
       {Case{SSLDgst::dgstSHA256, "sha256"}, Case{SSLDgst::dgstSHA1, "sha1"}, Case{SSLDgst::dgstSHA512, "sha512"}}) {
    SCOPED_TRACE(c.openssl_name);
    // An RSA signature is as long as the key's modulus: 256 bytes stand for a 2048-bit key.
    const std::string sig = ssl_.CalcHash(std::string_view(dados), c.digest, SSLHashOutput::outBinary, true);
    EXPECT_EQ(sig.size(), 256u);
    // Verification goes through the openssl tool first, so that an error shared by CalcHash and
    // ValidarHash cannot pass unnoticed.
    EXPECT_TRUE(testing::OpenSslVerifies(cert_->CertPem(), dados, sig, c.openssl_name));
    EXPECT_TRUE(ssl_.ValidarHash(std::string_view(dados), c.digest, sig, true));
    EXPECT_FALSE(ssl_.ValidarHash(std::string_view(dados + " "), c.digest, sig, true));
    // This signs the data a second time and expects the same bytes, which holds because the
    // signature is deterministic. With a randomised padding the comparison would fail.
    EXPECT_EQ(ssl_.CalcHash(std::string_view(dados), c.digest, SSLHashOutput::outBase64, true), Base64Encode(sig));
  }
  // Unsigned check: the digest must occur in the given bytes.
  const std::string raw = ssl_.CalcHash(std::string_view(dados), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, false);
  // The 32-byte digest is found after the seven bytes of "prefixo", so extra bytes around it do no
  // harm. With its first byte cut off just 31 remain, and the match fails.
  EXPECT_TRUE(ssl_.ValidarHash(std::string_view(dados), SSLDgst::dgstSHA256, "prefixo" + raw, false));
  EXPECT_FALSE(ssl_.ValidarHash(std::string_view(dados), SSLDgst::dgstSHA256, raw.substr(1), false));
}

TEST_F(DocSSLTest, LargeKeysGiveFullLengthSignatures) {
  CertRequest pedido;
  // 4096 bits make 512-byte signatures, twice the length of those from the shared certificate, so
  // a buffer sized for the usual key would show here.
  pedido.bits = 4096;
  TestCert grande = pki_->Issue(pedido);
  ssl_.SetDadosPFX(pki_->Pkcs12(grande, kSenha));
  ssl_.SetSenha(kSenha);
  // There is no call to CarregarCertificado: the first signature loads the certificate on demand
  // and the later ones go on with the same object.
  for (int i = 0; i < 8; ++i) {
    const std::string dados = "documento " + std::to_string(i);
    const std::string sig = ssl_.CalcHash(std::string_view(dados), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
    ASSERT_EQ(sig.size(), 512u);
    EXPECT_TRUE(testing::OpenSslVerifies(grande.CertPem(), dados, sig));
  }
}

TEST_F(DocSSLTest, LoadsTheRecordAndExposesCertificateAndKey) {
  LoadFromFile();
  EXPECT_TRUE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.CertNumeroSerie(), "008A0102");
  EXPECT_EQ(ssl_.CertCNPJ(), "11222333000181");
  EXPECT_EQ(ssl_.CertRazaoSocial(), "EMPRESA X LTDA");
  EXPECT_EQ(ssl_.CertCertificadora(), "AC TESTE");
  EXPECT_EQ(ssl_.CertTipo(), SSLTipoCertificado::tpcA1);
  EXPECT_EQ(Base64Decode(ssl_.DadosCertificado().DERBase64()), cert_->CertDer());
  // The file went into DadosPFX, which cleared ArquivoPFX.
  EXPECT_EQ(ssl_.DadosPFX(), *pfx_);
  EXPECT_EQ(ssl_.ArquivoPFX(), "");
  EXPECT_EQ(ssl_.CertPFXData(), *pfx_);

  // Both pointers belong to ssl_; the test does not free them and stops using them before the
  // certificate is unloaded.
  X509* x509 = ssl_.CertificadoX509();
  EVP_PKEY* key = ssl_.ChavePrivada();
  ASSERT_NE(x509, nullptr);
  ASSERT_NE(key, nullptr);
  // X509_cmp returns 0 for equal certificates, while X509_check_private_key returns 1 when the key
  // matches.
  EXPECT_EQ(X509_cmp(x509, cert_->cert.get()), 0);
  EXPECT_EQ(X509_check_private_key(x509, key), 1);
  EXPECT_EQ(ssl_.CertificadoX509(), x509);  // the same observer until unloaded
  EXPECT_FALSE(ssl_.Versao().empty());

  ssl_.DescarregarCertificado();
  EXPECT_FALSE(ssl_.CertificadoLido());
  // DadosCertificado does not load on demand, unlike the Cert... getters, so after unloading it
  // shows an empty record even though the source is still set.
  EXPECT_EQ(ssl_.DadosCertificado().NumeroSerie(), "");
}

// Each case gives a fresh DocSSL one faulty source and lets CertCNPJ trigger the load. The error
// must reach the caller of the getter, and afterwards neither the loaded flag nor the record may
// show traces of the attempt.
TEST_F(DocSSLTest, LoadFailuresLeaveNothingLoaded) {
  struct Case {
    const char* name;
    std::function<void(DocSSL&)> configure;
    std::string message;
  };
  CertRequest pedido;
  pedido.bits = 1024;
  TestCert sem_chave = pki_->Issue(pedido);
  // The final argument asks for a container without the private key, so the password is right and
  // the file opens, but no usable certificate is found in it.
  const std::string sem_chave_pfx = pki_->Pkcs12(sem_chave, kSenha, testing::Pkcs12Cipher::kModern, true);
  const std::string ausente = (dir_.path() / "nao-existe.pfx").string();
  const Case kCases[] = {
      {"wrong password",
       [](DocSSL& s) {
         // pfx_ is a static member, so this lambda needs no capture. The cases that use local
         // strings capture them by reference, which holds because the table is used within this
         // test.
         s.SetDadosPFX(*pfx_);
         s.SetSenha("errada");
       },
       "PFXDataToCertContextWinApi: Senha informada está errada"},
      {"not PKCS#12", [](DocSSL& s) { s.SetDadosPFX("isto não é um PFX"); },
       "PFXDataToCertContextWinApi: DadosPFX informado não são válidos"},
      {"no private key",
       [&](DocSSL& s) {
         s.SetDadosPFX(sem_chave_pfx);
         s.SetSenha(kSenha);
       },
       "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."},
      {"missing file", [&](DocSSL& s) { s.SetArquivoPFX(ausente); }, "Arquivo: " + ausente + " não encontrado"},
      {"no source", [](DocSSL&) {}, "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DocSSL ssl;
    ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    c.configure(ssl);
    EXPECT_EQ(Message([&] { ssl.CertCNPJ(); }), c.message);
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.DadosCertificado().NumeroSerie(), "");
  }
}

// Opens containers encrypted with the older ciphers. A separate object per cipher makes sure that
// the serial was read from that container and not left from the one before.
TEST_F(DocSSLTest, LegacyEncryptedFilesOpen) {
  for (auto cipher : {testing::Pkcs12Cipher::kTripleDes, testing::Pkcs12Cipher::kRc2}) {
    DocSSL ssl;
    ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    ssl.SetDadosPFX(pki_->Pkcs12(*cert_, kSenha, cipher));
    ssl.SetSenha(kSenha);
    EXPECT_EQ(ssl.CertNumeroSerie(), "008A0102");
  }
}

TEST_F(DocSSLTest, SourceSettersClearCompetingSourcesAndUnload) {
  LoadFromFile();
  // Blanks are dropped and letters raised, so " 8a 01 02 " is stored as "8A0102". Choosing a
  // serial number also discards the PFX content and unloads the certificate that came from it.
  ssl_.SetNumeroSerie(" 8a 01 02 ");
  EXPECT_EQ(ssl_.NumeroSerie(), "8A0102");
  EXPECT_EQ(ssl_.DadosPFX(), "");
  EXPECT_FALSE(ssl_.CertificadoLido());

  ssl_.SetURLPFX("https://127.0.0.1/cert.pfx");
  EXPECT_EQ(ssl_.NumeroSerie(), "");
  ssl_.SetArquivoPFX(arquivo_.string());
  EXPECT_EQ(ssl_.URLPFX(), "https://127.0.0.1/cert.pfx");  // the file is the download cache
  // PFX content given directly displaces both the file and the address, while setting the file
  // above left the address in place.
  ssl_.SetDadosPFX(*pfx_);
  EXPECT_EQ(ssl_.ArquivoPFX(), "");
  EXPECT_EQ(ssl_.URLPFX(), "");
  ssl_.SetNumeroSerie("");  // an empty value clears nothing
  EXPECT_EQ(ssl_.DadosPFX(), *pfx_);

  // The password is not set again: the one from LoadFromFile has survived the changes of source,
  // or this load would fail.
  ssl_.CarregarCertificado();
  ssl_.SetDadosPFX(*pfx_);  // the same value changes nothing
  EXPECT_TRUE(ssl_.CertificadoLido());
  ssl_.SetSenha(kSenha);
  EXPECT_TRUE(ssl_.CertificadoLido());
  ssl_.SetSenha("");  // a new password, even empty, unloads
  EXPECT_FALSE(ssl_.CertificadoLido());
}

TEST_F(DocSSLTest, PublicCertificateLoadsWithoutKey) {
  // Empty input is answered with false, not with an exception.
  EXPECT_FALSE(ssl_.CarregarCertificadoPublico(""));
  EXPECT_TRUE(ssl_.CarregarCertificadoPublico(Base64Encode(cert_->CertDer())));
  EXPECT_TRUE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.CertCNPJ(), "11222333000181");
  // The certificate counts as loaded and its data can be read, but signing needs the private key,
  // which a public certificate does not bring.
  EXPECT_EQ(Message([&] { ssl_.CalcHash(std::string_view("x"), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, true); }),
            "O recipiente da chave não pôde ser aberto");
}

TEST_F(DocSSLTest, DocumentCnpjMustShareTheCertificateRoot) {
  LoadFromFile();
  // The first eight digits are compared, here 11222333 on both sides. The branch 0002 differs from
  // the certificate's 0001 and the punctuation is ignored.
  EXPECT_NO_THROW(ssl_.ValidarCNPJCertificado("11.222.333/0002-62"));
  EXPECT_NO_THROW(ssl_.ValidarCNPJCertificado("52998224725"));  // a CPF is not compared
  EXPECT_EQ(Message([&] { ssl_.ValidarCNPJCertificado("11444777000161"); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  // The root matches, but the last digit is 2 where 11222333000181 has 1. The check digit is
  // therefore verified as well, with an error of its own.
  EXPECT_EQ(Message([&] { ssl_.ValidarCNPJCertificado("11222333000182"); }),
            "Erro CNPJ Documento: CNPJ inválido: dígito verificador não confere.");
}

TEST_F(DocSSLTest, CertificateAtAnAddressIsDownloadedUnlessTheCacheFileIsGood) {
  int downloads = 0;
  int status = 200;
  // The replacement downloader counts its calls and takes the status by reference, so the test can
  // change the answer later. It fills the body even for 404, which means the failure expected
  // below must come from the status alone.
  ssl_.SetPFXDownloader([&](const std::string& url, std::string& body) {
    ++downloads;
    EXPECT_EQ(url, "https://127.0.0.1/empresa.pfx");
    body = *pfx_;
    return status;
  });
  // The cache file does not exist yet, so the first load has to download the content and leave a
  // copy there.
  const auto cache = dir_.path() / "cache.pfx";
  ssl_.SetURLPFX("https://127.0.0.1/empresa.pfx");
  ssl_.SetArquivoPFX(cache.string());
  ssl_.SetSenha(kSenha);
  ssl_.CarregarCertificado();
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(testing::ReadFile(cache), *pfx_);
  EXPECT_EQ(ssl_.CertCNPJ(), "11222333000181");

  ssl_.CarregarCertificado();  // the cached file is valid for a year
  EXPECT_EQ(downloads, 1);

  // The cached copy has to go first: while it is good, no download takes place and the 404 would
  // never be seen. The explicit load goes back to the source even though the earlier one
  // succeeded.
  std::filesystem::remove(cache);
  status = 404;
  EXPECT_EQ(Message([&] { ssl_.CarregarCertificado(); }),
            "Http erro 404, baixando Certificado de https://127.0.0.1/empresa.pfx");
}

// Shows what a DocSSL does before a library is chosen: operations end in an error that names the
// operation and the base class.
TEST(DocSSLCryptClassTest, BaseClassRefusesWithItsName) {
  DocSSL ssl;
  EXPECT_EQ(ssl.GetSSLCryptLib(), SSLCryptLib::cryNone);
  EXPECT_EQ(Message([&] { ssl.CalcHash(std::string_view("abc"), SSLDgst::dgstSHA256, SSLHashOutput::outHexa, false); }),
            "\"CalcHash\" não suportado em: DocSSLCryptClass");
  EXPECT_EQ(Message([&] { ssl.SelecionarCertificado(); }),
            "\"SelecionarCertificado\" não suportado em: DocSSLCryptClass");
  // The content is not a PFX, but that plays no part: the base class refuses before reading it.
  // The message says "não implementado" here and "não suportado" in the other refusals, and the
  // test holds both wordings.
  ssl.SetDadosPFX("x");
  EXPECT_EQ(Message([&] { ssl.CarregarCertificado(); }),
            "\"CarregarCertificadoDeDadosPFX\" não implementado em: DocSSLCryptClass");
  // Setting a serial number clears the PFX content, which is why the next load takes the route by
  // serial number.
  ssl.SetNumeroSerie("01");
  EXPECT_EQ(Message([&] { ssl.CarregarCertificado(); }),
            "\"CarregarCertificadoDeNumeroSerie\" não suportado em: DocSSLCryptClass");
  // A refused choice of library must leave the earlier one in force.
  EXPECT_THROW(ssl.SetSSLCryptLib(SSLCryptLib::cryWinCrypt), EngineException);
  EXPECT_EQ(ssl.GetSSLCryptLib(), SSLCryptLib::cryNone);
}

}  // namespace
}  // namespace orvo
