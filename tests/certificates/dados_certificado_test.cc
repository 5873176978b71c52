/*
 * Checks the certificate record using plain strings, with no real certificate involved. Setting
 * the subject derives the holder's name and document number, and setting the issuer derives the
 * certification authority. A derived number can be replaced through SetCNPJ and holds until a
 * different subject is set or the record is cleared. The last test covers the list that holds such
 * records.
 */
#include "certificates/dados_certificado.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(DadosCertificado, SubjectGivesHolderNameAndDocument) {
  struct Case {
    const char* name;
    const char* subject;
    const char* razao_social;
    const char* cnpj;
  };
  // The number after the colon counts only as a valid CNPJ or CPF; otherwise it stays empty and
  // the name is still kept.
  const Case kCases[] = {
      {"company", "C=BR, O=ICP-Brasil, OU=RFB e-CNPJ A1, CN=EMPRESA X LTDA:11222333000181", "EMPRESA X LTDA",
       "11222333000181"},
      {"alphanumeric company", "C=BR, CN=EMPRESA ALFA LTDA:12ABC34501DE35", "EMPRESA ALFA LTDA", "12ABC34501DE35"},
      {"alphanumeric company, check digit wrong", "C=BR, CN=EMPRESA ALFA LTDA:12ABC34501DE36", "EMPRESA ALFA LTDA", ""},
      // The 14 characters after the colon hold the CPF, a comma and more.
      {"person followed by attributes", "CN=FULANO DE TAL:52998224725, OU=RFB e-CPF A3, O=ICP-Brasil, C=BR",
       "FULANO DE TAL", "52998224725"},
      {"person at the end", "C=BR, O=ICP-Brasil, CN=FULANO DE TAL:52998224725", "FULANO DE TAL", "52998224725"},
      {"no colon, comma ends the name", "CN=EMPRESA SEM DOCUMENTO, OU=Teste, C=BR", "EMPRESA SEM DOCUMENTO", ""},
      {"no colon, name to the end", "C=BR, CN=EMPRESA SEM DOCUMENTO", "EMPRESA SEM DOCUMENTO", ""},
      {"wrong check digits", "C=BR, CN=EMPRESA X LTDA:11222333000182", "EMPRESA X LTDA", ""},
      {"neither CNPJ nor CPF", "C=BR, CN=EMPRESA X LTDA:12345", "EMPRESA X LTDA", ""},
      {"name is not trimmed", "C=BR, CN= EMPRESA X :11222333000181", " EMPRESA X ", "11222333000181"},
      {"search is case-sensitive", "C=BR, cn=EMPRESA X LTDA:11222333000181", "", ""},
      {"first CN counts", "CN=PRIMEIRA:11222333000181, CN=SEGUNDA:11444777000161", "PRIMEIRA", "11222333000181"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DadosCertificado d;
    d.SetSubjectName(c.subject);
    EXPECT_EQ(d.RazaoSocial(), c.razao_social);
    EXPECT_EQ(d.CNPJ(), c.cnpj);
  }
}

TEST(DadosCertificado, IssuerGivesCertificationAuthority) {
  struct Case {
    const char* issuer;
    const char* certificadora;
  };
  // The name ends before "RFB" or at the comma, whichever case applies, and is trimmed, unlike the
  // holder's name. Without a CN it is empty.
  const Case kCases[] = {
      {"C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, CN=AC TESTE RFB v5", "AC TESTE"},
      {"CN=AC SEM PALAVRA v2, O=ICP-Brasil, C=BR", "AC SEM PALAVRA v2"},
      {"C=BR, CN=  AC NO FIM  ", "AC NO FIM"},
      {"C=BR, O=ICP-Brasil", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.issuer);
    DadosCertificado d;
    d.SetIssuerName(c.issuer);
    EXPECT_EQ(d.Certificadora(), c.certificadora);
  }
}

TEST(DadosCertificado, DerivedFieldsChangeOnlyWithANewSubject) {
  DadosCertificado d;
  d.SetSubjectName("C=BR, CN=EMPRESA SEM DOCUMENTO");
  d.SetCNPJ("11222333000181");  // taken from the alternative name
  // Setting the same subject again must not derive afresh, or the number set by hand would be
  // lost.
  d.SetSubjectName("C=BR, CN=EMPRESA SEM DOCUMENTO");
  EXPECT_EQ(d.CNPJ(), "11222333000181");
  d.SetSubjectName("C=BR, CN=OUTRA");
  EXPECT_EQ(d.CNPJ(), "");
  EXPECT_EQ(d.RazaoSocial(), "OUTRA");

  d.SetTipo(SSLTipoCertificado::tpcA3);
  d.SetDataVenc(46000.5);
  d.Clear();
  EXPECT_EQ(d.SubjectName(), "");
  EXPECT_EQ(d.RazaoSocial(), "");
  EXPECT_EQ(d.Tipo(), SSLTipoCertificado::tpcDesconhecido);
  EXPECT_EQ(d.DataVenc(), 0);
}

TEST(ListaCertificados, OwnsItsRecords) {
  ListaCertificados lista;
  // New returns the record inside the list, so the setter changes the stored one.
  lista.New().SetNumeroSerie("01");
  DadosCertificado outro;
  outro.SetNumeroSerie("02");
  lista.Add(outro);
  lista[0].SetNumeroSerie("03");
  ASSERT_EQ(lista.Count(), 2u);
  EXPECT_EQ(lista[0].NumeroSerie(), "03");
  EXPECT_EQ(lista[1].NumeroSerie(), "02");
  // An index equal to the count is already out of range and throws.
  EXPECT_THROW(lista[2], std::out_of_range);
  lista.Clear();
  EXPECT_EQ(lista.Count(), 0u);
}

}  // namespace
}  // namespace orvo
