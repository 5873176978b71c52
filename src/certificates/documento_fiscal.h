// Brazilian tax identifiers of certificate holders: CNPJ (companies, 14
// characters: 12 of A-Z and 0-9, the 8-character root and the 4-character
// order, then 2 check digits) and CPF (persons, 11 digits), with their
// check digits.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// SomenteDigitos keeps the characters 0-9 of text, in order.
std::string SomenteDigitos(std::string_view text);

// SomenteAlfanumericos keeps the characters 0-9 and A-Z of text, in order
// (the characters of a CNPJ or an event Id; lower-case letters are not).
std::string SomenteAlfanumericos(std::string_view text);

// ValidarCNPJ returns an empty text when cnpj is exactly 14 characters, the
// first 12 of 0-9 and A-Z and the last 2 digits, not all zero, with both
// check digits right; otherwise the reason it is not. The check digits are
// the modulo-11 ones, each character valued at its ASCII code minus 48
// ("0"-"9" are 0-9, "A" is 17, "B" 18, ...), so a numeric CNPJ gets the
// same digits as always.
std::string ValidarCNPJ(std::string_view cnpj);

// ValidarCPF returns an empty text when cpf is exactly 11 digits, not one
// digit repeated, with both check digits right; otherwise the reason.
std::string ValidarCPF(std::string_view cpf);

inline bool CNPJValido(std::string_view cnpj) { return ValidarCNPJ(cnpj).empty(); }
inline bool CPFValido(std::string_view cpf) { return ValidarCPF(cpf).empty(); }

}  // namespace orvo
