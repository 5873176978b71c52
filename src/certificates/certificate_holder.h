// How a certificate's holder is named to the user: in the picker's
// "Emitido para" column and in the questions that ask for a PIN or a
// password.
#pragma once

#include <string>

#include <openssl/x509.h>

namespace orvo {

// HolderName is the holder's name: RazaoSocial, else the subject's CN, else
// the whole subject.
std::string HolderName(const X509* cert);

// HolderText is the name followed by the holder's CNPJ or CPF when the
// certificate carries one: "EMPRESA X LTDA, CNPJ 11222333000181".
std::string HolderText(const X509* cert);

}  // namespace orvo
