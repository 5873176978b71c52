#include "certificates/dados_certificado.h"

#include "certificates/documento_fiscal.h"
#include "util/text_util.h"

namespace orvo {
namespace {

// Position just after the first "CN=", or npos.
std::size_t AfterCN(std::string_view x500) {
  const std::size_t p = x500.find("CN=");
  return p == std::string_view::npos ? p : p + 3;
}

// The text after the first "CN=" up to end_mark, else up to the first ","
// after it, else to the end; empty without "CN=".
std::string_view CnValue(std::string_view x500, std::string_view end_mark) {
  const std::size_t start = AfterCN(x500);
  if (start == std::string_view::npos) return {};
  std::size_t end = x500.find(end_mark, start);
  if (end == std::string_view::npos) end = x500.find(',', start);
  if (end == std::string_view::npos) end = x500.size();
  return x500.substr(start, end - start);
}

}  // namespace

void DadosCertificado::Clear() { *this = DadosCertificado(); }

void DadosCertificado::SetIssuerName(std::string v) {
  if (v == issuer_name_) return;
  issuer_name_ = std::move(v);
  certificadora_ = CertificadoraDoIssuer(issuer_name_);
}

void DadosCertificado::SetSubjectName(std::string v) {
  if (v == subject_name_) return;
  subject_name_ = std::move(v);
  razao_social_ = RazaoSocialDoSubject(subject_name_);
  cnpj_ = CNPJDoSubject(subject_name_);
}

std::string RazaoSocialDoSubject(std::string_view subject) { return std::string(CnValue(subject, ":")); }

std::string CNPJDoSubject(std::string_view subject) {
  const std::size_t start = AfterCN(subject);
  if (start == std::string_view::npos) return {};
  const std::size_t colon = subject.find(':', start);
  if (colon == std::string_view::npos) return {};
  const std::string_view campo = subject.substr(colon + 1, 14);
  std::string numero = SomenteAlfanumericos(campo);
  if (CNPJValido(numero)) return numero;
  numero = SomenteDigitos(campo);
  if (CNPJValido(numero) || CPFValido(numero)) return numero;
  return {};
}

std::string CertificadoraDoIssuer(std::string_view issuer) { return std::string(TrimBlanks(CnValue(issuer, "RFB"))); }

DadosCertificado& ListaCertificados::New() {
  items_.push_back(std::make_unique<DadosCertificado>());
  return *items_.back();
}

void ListaCertificados::Add(DadosCertificado dados) {
  items_.push_back(std::make_unique<DadosCertificado>(std::move(dados)));
}

}  // namespace orvo
