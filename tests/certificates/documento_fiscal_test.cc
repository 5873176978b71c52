#include "certificates/documento_fiscal.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(DocumentoFiscal, CnpjAndCpfCheckDigits) {
  struct Case {
    const char* numero;
    bool cnpj_valido;
    bool cpf_valido;
  };
  const Case kCases[] = {
      {"11222333000181", true, false},
      {"11444777000161", true, false},
      {"00000000000191", true, false},   // leading zeros are digits like any other
      {"11222333000182", false, false},  // second check digit wrong
      {"11222333000191", false, false},  // first check digit wrong
      {"00000000000000", false, false},
      {"1122233300018", false, false},
      {"1122233300018X", false, false},
      {"52998224725", false, true},
      {"12345678909", false, true},  // first check digit 0 (remainder below 2)
      {"11144477735", false, true},
      {"52998224724", false, false},
      {"11111111111", false, false},
      {"5299822472", false, false},
      {"", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.numero);
    EXPECT_EQ(CNPJValido(c.numero), c.cnpj_valido);
    EXPECT_EQ(CPFValido(c.numero), c.cpf_valido);
  }
}

// Alphanumeric CNPJs: each character counts as its code minus 48 ("A" is
// 17), the check digits stay digits. 12ABC34501DE35 is the Federal
// Revenue's own published example.
TEST(DocumentoFiscal, AlphanumericCnpjCheckDigits) {
  struct Case {
    const char* numero;
    bool valido;
  };
  const Case kCases[] = {
      {"12ABC34501DE35", true},  {"AB12CD34000184", true}, {"ABCDEFGH000195", true},
      {"00000000A00113", true},   // a letter in the order part only
      {"12ABC34501DE36", false},  // second check digit wrong
      {"12ABC34501DE45", false},  // first check digit wrong
      {"12abc34501de35", false},  // lower-case letters are not part of the format
      {"12ABC34501DEA5", false},  // the check digits are digits
      {"12ABC34501D-35", false}, {"12ABC34501DE3", false}, {"Ç2ABC34501DE3", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.numero);
    EXPECT_EQ(CNPJValido(c.numero), c.valido);
    EXPECT_FALSE(CPFValido(c.numero));
  }
  EXPECT_EQ(ValidarCNPJ("12ABC34501DE36"), "CNPJ inválido: dígito verificador não confere.");
  EXPECT_EQ(ValidarCNPJ("12abc34501de35"), "CNPJ deve ter 14 dígitos. (Apenas números)");
  EXPECT_EQ(SomenteAlfanumericos("12.ABC.345/01DE-35"), "12ABC34501DE35");
  EXPECT_EQ(SomenteAlfanumericos("ID1ab12CD34"), "ID112CD34");
}

TEST(DocumentoFiscal, ReasonsNameTheProblem) {
  EXPECT_EQ(ValidarCNPJ("1122233300018"), "CNPJ deve ter 14 dígitos. (Apenas números)");
  EXPECT_EQ(ValidarCNPJ("11222333000182"), "CNPJ inválido: dígito verificador não confere.");
  EXPECT_EQ(ValidarCPF("52998224724"), "CPF inválido: dígito verificador não confere.");
  EXPECT_EQ(SomenteDigitos("11.222.333/0001-81"), "11222333000181");
}

}  // namespace
}  // namespace orvo
