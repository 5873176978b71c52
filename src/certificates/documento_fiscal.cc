#include "certificates/documento_fiscal.h"

#include <algorithm>

namespace orvo {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AlnumUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Check digit over characters valued at their code minus '0', weights 2, 3, ... from the rightmost one, restarting
// at 2 after max_weight.
char CheckDigit(std::string_view digits, int max_weight) {
  int sum = 0;
  int weight = 2;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == max_weight ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

bool CheckDigitsRight(std::string_view number, int max_weight) {
  const std::size_t base = number.size() - 2;
  const char first = CheckDigit(number.substr(0, base), max_weight);
  if (number[base] != first) return false;
  return number[base + 1] == CheckDigit(number.substr(0, base + 1), max_weight);
}

}  // namespace

std::string SomenteDigitos(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string SomenteAlfanumericos(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (AlnumUpper(c)) out += c;
  }
  return out;
}

std::string ValidarCNPJ(std::string_view cnpj) {
  if (cnpj.size() != 14 || !std::all_of(cnpj.begin(), cnpj.begin() + 12, AlnumUpper) || !AllDigits(cnpj.substr(12))) {
    return "CNPJ deve ter 14 dígitos. (Apenas números)";
  }
  if (cnpj == "00000000000000") return "CNPJ inválido.";
  if (!CheckDigitsRight(cnpj, 9)) return "CNPJ inválido: dígito verificador não confere.";
  return {};
}

std::string ValidarCPF(std::string_view cpf) {
  if (cpf.size() != 11 || !AllDigits(cpf)) return "CPF deve ter 11 dígitos. (Apenas números)";
  if (std::all_of(cpf.begin(), cpf.end(), [&](char c) { return c == cpf[0]; })) return "CPF inválido.";
  if (!CheckDigitsRight(cpf, 11)) return "CPF inválido: dígito verificador não confere.";
  return {};
}

}  // namespace orvo
