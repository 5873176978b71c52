// Reads the fields of an X.509 certificate into a DadosCertificado: serial
// text, SHA-1 thumbprint, subject and issuer as X.500 strings, the CNPJ/CPF of
// the holder (from the CN, else from the ICP-Brasil otherName entries of the
// subject alternative name), validity in local time and the DER in Base64.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "certificates/dados_certificado.h"

namespace orvo {

// NumeroSerieCertificado: the serial number's DER content bytes, most
// significant first, two upper-case hex digits each; a leading 00 sign byte
// is kept.
std::string NumeroSerieCertificado(const X509* cert);

// NomeX500 writes a name in certificate order as "C=BR, O=ICP-Brasil, CN=..."
// (values holding separators are double-quoted; multi-valued RDNs use " + ").
std::string NomeX500(const X509_NAME* name);

// CNPJDoNomeAlternativo applies the otherName rule: the value of OID
// 2.16.76.1.3.3 (first 14 characters), else characters 9 to 19 of OID
// 2.16.76.1.3.1; empty when the certificate has neither.
std::string CNPJDoNomeAlternativo(const X509* cert);

// PreencherDadosCertificado clears dados and fills it from cert; Tipo is left
// tpcDesconhecido (key-type detection belongs to the certificate's source).
void PreencherDadosCertificado(const X509* cert, DadosCertificado& dados);

// CertificadoDeAutoridade is true for a CA certificate (basic constraints).
bool CertificadoDeAutoridade(const X509* cert);

// NomeComum returns the subject's first CN, or empty.
std::string NomeComum(const X509* cert);

}  // namespace orvo
