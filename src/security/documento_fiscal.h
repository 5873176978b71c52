// Brazilian tax identifiers of certificate holders: CNPJ (companies, 14
// digits) and CPF (persons, 11 digits), with their check digits.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// SomenteDigitos keeps the characters 0-9 of text, in order.
std::string SomenteDigitos(std::string_view text);

// ValidarCNPJ returns an empty text when cnpj is exactly 14 digits, not all
// zero, with both check digits right; otherwise the reason it is not.
std::string ValidarCNPJ(std::string_view cnpj);

// ValidarCPF returns an empty text when cpf is exactly 11 digits, not one
// digit repeated, with both check digits right; otherwise the reason.
std::string ValidarCPF(std::string_view cpf);

inline bool CNPJValido(std::string_view cnpj) { return ValidarCNPJ(cnpj).empty(); }
inline bool CPFValido(std::string_view cpf) { return ValidarCPF(cpf).empty(); }

}  // namespace orvo
