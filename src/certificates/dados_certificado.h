// The description of one certificate (DadosCertificado) and an owning list of
// them (ListaCertificados). Setting the subject derives the holder's name and
// CNPJ/CPF; setting the issuer derives the certification authority's name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "certificates/ssl_types.h"
#include "platform/date_time.h"

namespace orvo {

class DadosCertificado {
 public:
  // Clear empties every text, zeroes both dates and sets Tipo unknown.
  void Clear();

  const std::string& ThumbPrint() const { return thumb_print_; }
  void SetThumbPrint(std::string v) { thumb_print_ = std::move(v); }

  const std::string& Certificadora() const { return certificadora_; }

  // CNPJ holds 14 characters (a company's CNPJ, numeric or alphanumeric),
  // 11 digits (a person's CPF) or nothing.
  const std::string& CNPJ() const { return cnpj_; }
  void SetCNPJ(std::string v) { cnpj_ = std::move(v); }

  DateTime DataVenc() const { return data_venc_; }
  void SetDataVenc(DateTime v) { data_venc_ = v; }

  DateTime DataInicioValidade() const { return data_inicio_validade_; }
  void SetDataInicioValidade(DateTime v) { data_inicio_validade_ = v; }

  const std::string& IssuerName() const { return issuer_name_; }
  // SetIssuerName also recomputes Certificadora when the value changes.
  void SetIssuerName(std::string v);

  const std::string& NumeroSerie() const { return numero_serie_; }
  void SetNumeroSerie(std::string v) { numero_serie_ = std::move(v); }

  const std::string& RazaoSocial() const { return razao_social_; }

  const std::string& SubjectName() const { return subject_name_; }
  // SetSubjectName also recomputes RazaoSocial and CNPJ when the value changes.
  void SetSubjectName(std::string v);

  SSLTipoCertificado Tipo() const { return tipo_; }
  void SetTipo(SSLTipoCertificado v) { tipo_ = v; }

  // DERBase64 is the certificate's DER encoding in Base64, no line breaks.
  const std::string& DERBase64() const { return der_base64_; }
  void SetDERBase64(std::string v) { der_base64_ = std::move(v); }

 private:
  std::string thumb_print_;
  std::string certificadora_;
  std::string cnpj_;
  DateTime data_venc_ = 0;
  std::string issuer_name_;
  std::string numero_serie_;
  std::string razao_social_;
  std::string subject_name_;
  SSLTipoCertificado tipo_ = SSLTipoCertificado::tpcDesconhecido;
  std::string der_base64_;
  DateTime data_inicio_validade_ = 0;
};

// RazaoSocialDoSubject: the text after the first "CN=" up to the first ":"
// after it, else the first ",", else the end (not trimmed); empty without CN.
std::string RazaoSocialDoSubject(std::string_view subject);

// CNPJDoSubject: the digits and letters A-Z among the 14 characters after
// the ":" that follows "CN=" when they form a valid CNPJ (numeric or
// alphanumeric), else the digits among them when they form a valid CNPJ or
// CPF; else empty.
std::string CNPJDoSubject(std::string_view subject);

// CertificadoraDoIssuer: the text after "CN=" up to "RFB", else the first
// ",", else the end, trimmed.
std::string CertificadoraDoIssuer(std::string_view issuer);

// Owns its records; indices are 0-based.
class ListaCertificados {
 public:
  // New appends an empty record and returns it.
  DadosCertificado& New();
  void Add(DadosCertificado dados);
  void Clear() { items_.clear(); }

  std::size_t Count() const { return items_.size(); }
  DadosCertificado& operator[](std::size_t i) { return *items_.at(i); }
  const DadosCertificado& operator[](std::size_t i) const { return *items_.at(i); }

 private:
  std::vector<std::unique_ptr<DadosCertificado>> items_;
};

}  // namespace orvo
