/*
 * Issues short-lived certificates from one test authority and checks what is read back from them:
 * serial text, names, document number, validity dates and the authority flag. A test fills a
 * CertRequest, has pki_ issue it and hands the X509 pointer to the function under test, mostly
 * PreencherDadosCertificado, which writes into a DadosCertificado. The authority is shared by the
 * whole suite, while certificates and records are local to a test or a loop pass. The date tests
 * set TZ inside a block and call tzset on both sides of its end, because the conversion follows
 * the time zone of the process.
 */
#include "certificates/certificado_x509.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "certificates/openssl_util.h"
#include "support/environment.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

using testing::CertRequest;
using testing::TestPki;

class CertificadoX509Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  static TestPki* pki_;
};
// Null until SetUpTestSuite runs, so nothing may use it during static initialisation.
TestPki* CertificadoX509Test::pki_ = nullptr;

TEST_F(CertificadoX509Test, SerialTextIsTheIntegerBytesMostSignificantFirst) {
  struct Case {
    const char* serial_hex;
    const char* texto;
  };
  // A DER INTEGER is signed, so a first byte of 0x80 or more gets a zero byte in front: 8A0102
  // reads 008A0102, while 7F00012A stays as it is. The last serial has 20 bytes, too wide for a
  // native integer, so the text has to come from the bytes.
  const Case kCases[] = {
      {"7F00012A", "7F00012A"},
      {"8A0102", "008A0102"},  // the sign byte of a high first byte is kept
      {"0102", "0102"},
      {"FF", "00FF"},
      {"1A2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D", "1A2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.serial_hex);
    CertRequest pedido;
    pedido.serial_hex = c.serial_hex;
    pedido.bits = 1024;
    testing::TestCert cert = pki_->Issue(pedido);
    EXPECT_EQ(NumeroSerieCertificado(cert.cert.get()), c.texto);
    EXPECT_EQ(cert.serial_text, c.texto);
  }
}

TEST_F(CertificadoX509Test, FillsTheRecordFromTheCertificate) {
  CertRequest pedido;
  pedido.serial_hex = "8A0102";
  testing::TestCert cert = pki_->Issue(pedido);
  DadosCertificado d;
  // Starts from a value other than tpcDesconhecido, so the check on Tipo below can tell a reset
  // from a field left untouched.
  d.SetTipo(SSLTipoCertificado::tpcA3);
  PreencherDadosCertificado(cert.cert.get(), d);

  EXPECT_EQ(d.NumeroSerie(), "008A0102");
  EXPECT_EQ(d.SubjectName(),
            "C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, OU=RFB e-CNPJ A1, "
            "CN=EMPRESA X LTDA:11222333000181");
  EXPECT_EQ(d.IssuerName(), "C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, CN=AC TESTE RFB v5");
  // The common name is split at the colon: the holder's name before it, the document number after
  // it.
  EXPECT_EQ(d.RazaoSocial(), "EMPRESA X LTDA");
  EXPECT_EQ(d.CNPJ(), "11222333000181");
  // The authority's name stops before "RFB": "AC TESTE RFB v5" gives "AC TESTE".
  EXPECT_EQ(d.Certificadora(), "AC TESTE");
  EXPECT_EQ(d.Tipo(), SSLTipoCertificado::tpcDesconhecido);  // the source tells the type

  const std::string der = cert.CertDer();
  EXPECT_EQ(Base64Decode(d.DERBase64()), der);
  EXPECT_EQ(d.DERBase64().find_first_of("\r\n"), std::string::npos);
  // The thumbprint is the SHA-1 of the whole DER encoding, 20 bytes and therefore 40 upper-case
  // hex digits.
  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(der.data(), der.size(), sha1, &len, EVP_sha1(), nullptr);
  EXPECT_EQ(d.ThumbPrint(), HexUpper(std::string_view(reinterpret_cast<char*>(sha1), len)));
  EXPECT_EQ(d.ThumbPrint().size(), 40u);
}

TEST_F(CertificadoX509Test, ValidityIsConvertedToLocalTime) {
  // 2030-01-01 01:30:00 UTC is still 31 December 2029 in São Paulo (UTC-3).
  CertRequest pedido;
  pedido.bits = 1024;
  // Thirty days before the end is 2029-12-02 01:30 UTC, or 22:30 on 1 December at UTC-3, so both
  // ends fall on another calendar day after conversion.
  pedido.not_before_at = 1893461400 - 3600L * 24 * 30;
  pedido.not_after_at = 1893461400;
  testing::TestCert cert = pki_->Issue(pedido);
  DadosCertificado d;
  {
    testing::ScopedEnv tz{{"TZ", "America/Sao_Paulo"}};
    tzset();
    PreencherDadosCertificado(cert.cert.get(), d);
  }
  // The C library keeps the zone it last read; without this call later conversions could still use
  // São Paulo's offset.
  tzset();
  // In this format "nn" stands for the minutes, since "mm" is the month.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", d.DataVenc()), "2029-12-31 22:30:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", d.DataInicioValidade()), "2029-12-01 22:30:00");
}

TEST_F(CertificadoX509Test, ValidityInstantsOnBothSidesOfTheTimeFormats) {
  // Up to 2049 a certificate writes UTCTime (two-digit year), from 2050 on
  // GeneralizedTime; the conversion must give the same instant either way.
  struct Case {
    std::int64_t unix_seconds;
    const char* utc;
  };
  const Case kCases[] = {
      {-315619200, "1960-01-01 00:00:00"},                                      // before 1970
      {946684799, "1999-12-31 23:59:59"},  {951825600, "2000-02-29 12:00:00"},  // leap day of a century year
      {2147483648, "2038-01-19 03:14:08"},                                      // past 32-bit seconds
      {2524607999, "2049-12-31 23:59:59"},                                      // last UTCTime second
      {2524608000, "2050-01-01 00:00:00"},                                      // first GeneralizedTime second
      {4107542400, "2100-03-01 00:00:00"},                                      // 2100 is not a leap year
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utc);
    CertRequest pedido;
    pedido.bits = 1024;
    // One day earlier, so the 2050-01-01 case has its start in 2049 and its end in 2050, on the
    // two sides of the format change.
    pedido.not_before_at = c.unix_seconds - 86400;
    pedido.not_after_at = c.unix_seconds;
    testing::TestCert cert = pki_->Issue(pedido);
    DadosCertificado d;
    {
      testing::ScopedEnv tz{{"TZ", "UTC"}};
      tzset();
      PreencherDadosCertificado(cert.cert.get(), d);
    }
    tzset();
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", d.DataVenc()), c.utc);
    // Dates are counted in days with the time as a fraction, so 86400 seconds must come out as
    // exactly 1.0.
    EXPECT_EQ(d.DataVenc() - d.DataInicioValidade(), 1.0);
  }
}

TEST_F(CertificadoX509Test, AlternativeNameGivesTheDocumentWhenTheCnDoesNot) {
  struct Case {
    const char* name;
    const char* cn;
    std::vector<std::pair<std::string, std::string>> other_names;
    const char* cnpj;
  };
  // The CPF is at characters 9 to 19 of this 45-character value, after the eight characters of the
  // first piece; it is the one part expected back.
  const std::string pf =
      "01011980"
      "52998224725"
      "12345678901"
      "000000000000000";
  // A valid number in the CN wins, then the company entry (2.16.76.1.3.3), then the person entry
  // (2.16.76.1.3.1). "company before person" lists the person entry first to show that the OID
  // decides, not the position. With no usable source the field stays empty and nothing is thrown.
  const Case kCases[] = {
      {"company otherName",
       "EMPRESA SEM DOCUMENTO",
       {{"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}},
       "11222333000181"},
      {"CN digits invalid",
       "EMPRESA X LTDA:11222333000182",
       {{"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}},
       "11222333000181"},
      {"CN wins when valid",
       "EMPRESA X LTDA:11444777000161",
       {{"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}},
       "11444777000161"},
      {"person otherName", "FULANO DE TAL", {{"2.16.76.1.3.1", "OCTETSTRING:" + pf}}, "52998224725"},
      {"company before person",
       "FULANO",
       {{"2.16.76.1.3.1", "OCTETSTRING:" + pf}, {"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}},
       "11222333000181"},
      {"value as a character string", "EMPRESA", {{"2.16.76.1.3.3", "UTF8String:11222333000181"}}, "11222333000181"},
      {"other OIDs only", "EMPRESA", {{"2.16.76.1.3.2", "OCTETSTRING:FULANO"}}, ""},
      {"alphanumeric CNPJ in the CN", "EMPRESA ALFA LTDA:AB12CD34000184", {}, "AB12CD34000184"},
      {"alphanumeric CNPJ in the CN, check digit wrong", "EMPRESA ALFA LTDA:AB12CD34000185", {}, ""},
      {"alphanumeric CNPJ in the otherName",
       "EMPRESA ALFA LTDA",
       {{"2.16.76.1.3.3", "OCTETSTRING:AB12CD34000184"}},
       "AB12CD34000184"},
      {"alphanumeric CN wrong, otherName right",
       "EMPRESA ALFA LTDA:AB12CD34000185",
       {{"2.16.76.1.3.3", "OCTETSTRING:AB12CD34000184"}},
       "AB12CD34000184"},
      {"no alternative name", "EMPRESA", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CertRequest pedido;
    pedido.bits = 1024;
    pedido.cn = c.cn;
    pedido.other_names = c.other_names;
    testing::TestCert cert = pki_->Issue(pedido);
    DadosCertificado d;
    PreencherDadosCertificado(cert.cert.get(), d);
    EXPECT_EQ(d.CNPJ(), c.cnpj);
  }
}

TEST_F(CertificadoX509Test, NamesWithSeparatorsAreQuoted) {
  CertRequest pedido;
  pedido.bits = 1024;
  pedido.subject = {{"C", "BR"}, {"ST", "SP"}, {"L", "São Paulo"}, {"OU", "Vendas, Sul"}};
  pedido.cn = "JOSÉ DA SILVA:52998224725";
  testing::TestCert cert = pki_->Issue(pedido);
  // ST is written as S, and the value holding a comma is quoted so that it can't be taken for two
  // attributes. The CN follows the attributes listed in subject.
  EXPECT_EQ(NomeX500(X509_get_subject_name(cert.cert.get())),
            "C=BR, S=SP, L=São Paulo, OU=\"Vendas, Sul\", CN=JOSÉ DA SILVA:52998224725");
  EXPECT_EQ(NomeComum(cert.cert.get()), "JOSÉ DA SILVA:52998224725");
  // Checked both ways, so an answer that never changes can't pass.
  EXPECT_FALSE(CertificadoDeAutoridade(cert.cert.get()));
  EXPECT_TRUE(CertificadoDeAutoridade(pki_->ca().cert.get()));
}

}  // namespace
}  // namespace orvo
