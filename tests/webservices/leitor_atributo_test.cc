/*
 * Checks how Leitor reads single values out of the XML text held in its current group. Each test
 * loads that text with SetGrupo and then asks for an attribute through RAtributo or for a taxpayer
 * number through RCampoCNPJCPF. A value that can't be found comes back as an empty string, so
 * callers cannot tell an absent attribute from an empty one.
 */
#include <gtest/gtest.h>

#include <string>

#include "webservices/leitor.h"

namespace orvo {
namespace {

const std::string kId = "ID1123456780000002024030514070900001";

TEST(LeitorRAtributoTest, Table) {
  struct Case {
    const char* name;
    std::string grupo;
    std::string atributo;
    std::string tag;
    std::string expected;
  };
  const std::string kEvento = R"(<evento Id=")" + kId + R"("><eSocial><x/></eSocial></evento>)";
  // Two elements carry tipo with different values, so the result shows where the search began:
  // from tot it gives S5002, from the start of the text it gives A.
  const std::string kRetorno = R"(<retornoEventos><x tipo="A"/><tot tipo="S5002"><a/></tot></retornoEventos>)";
  // The name "Id" tolerates blanks around the equals sign, while "Id=" must appear exactly so in
  // the text. Whichever quote opens the value must also close it, which keeps the apostrophe in
  // "it's". Entities are decoded in one pass: &amp;amp; becomes &amp; and is not decoded again.
  const Case kCases[] = {
      {"whole Id value with its leading ID", kEvento, "Id=", "evento", kId},
      {"name without equals sign", kEvento, "Id", "evento", kId},
      {"apostrophes", "<evento Id='ID9'/>", "Id=", "evento", "ID9"},
      {"blanks around the equals sign", R"(<evento Id = "ID9"/>)", "Id", "evento", "ID9"},
      {"written with equals sign: searched as written", R"(<evento Id = "ID9"/>)", "Id=", "evento", ""},
      {"first occurrence after the tag", kRetorno, "tipo=", "tot", "S5002"},
      {"tag absent: first occurrence", kRetorno, "tipo=", "nada", "A"},
      {"no tag: first occurrence", kRetorno, "tipo=", "", "A"},
      {"case-sensitive name", kEvento, "id=", "evento", ""},
      {"blank name", kEvento, "  ", "evento", ""},
      {"absent attribute", kEvento, "evtDupl=", "evento", ""},
      {"empty value", R"(<evento Id=""/>)", "Id=", "evento", ""},
      {"no closing quote", R"(<evento Id="ID1)", "Id=", "evento", ""},
      {"first quote character decides", R"(<a v="it's"/>)", "v=", "a", "it's"},
      {"value trimmed", R"(<a v="  x  "/>)", "v", "a", "x"},
      {"value decoded", R"(<a v="A &amp;amp; B &lt;c&gt;"/>)", "v", "a", "A &amp; B <c>"},
      {"attribute and tag trimmed", kEvento, " Id= ", " evento ", kId},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Leitor leitor;
    leitor.SetGrupo(c.grupo);
    EXPECT_EQ(leitor.RAtributo(c.atributo, c.tag), c.expected);
  }
}

// With no tag the first "Id=" in the text wins. The namespace before it and the signature's URI,
// which repeats the identifier after a #, must not disturb the result.
TEST(LeitorRAtributoTest, IdOfASignedEvent) {
  Leitor leitor;
  leitor.SetGrupo(R"(<eSocial xmlns="http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00">)"
                  R"(<evtDeslig Id=")" +
                  kId +
                  R"("><ideEvento/></evtDeslig>)"
                  R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>)"
                  R"(<Reference URI="#)" +
                  kId + R"("/></SignedInfo></Signature></eSocial>)");
  EXPECT_EQ(leitor.RAtributo("Id=", ""), kId);
}

TEST(LeitorRCampoCNPJCPFTest, Table) {
  struct Case {
    const char* name;
    std::string grupo;
    std::string expected;
  };
  // CNPJ wins when both are present, and a blank CNPJ counts as absent. The lower-case cpf row
  // shows that these element names match in any case, unlike attribute names in RAtributo.
  const Case kCases[] = {
      {"CNPJ", "<ide><CNPJ>12345678000190</CNPJ><CPF>1</CPF></ide>", "12345678000190"},
      {"CPF when CNPJ absent", "<ide><cpf>12345678909</cpf></ide>", "12345678909"},
      {"CPF when CNPJ blank", "<ide><CNPJ> </CNPJ><CPF>12345678909</CPF></ide>", "12345678909"},
      {"neither", "<ide/>", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Leitor leitor;
    leitor.SetGrupo(c.grupo);
    EXPECT_EQ(leitor.RCampoCNPJCPF(), c.expected);
  }
}

}  // namespace
}  // namespace orvo
