// The settings of one eSocial engine: general, web-service, certificate and
// file groups with their defaults, and the setters whose side effects reach
// the engine's certificate facade (DocSSL).
//
// Owned by the engine; holds a non-owning reference to the engine's DocSSL,
// which outlives it. Used from the command's thread only.
#pragma once

#include <string>
#include <string_view>

#include "certificates/ssl_types.h"
#include "esocial/conversao_esocial.h"
#include "platform/date_time.h"
#include "security/doc_ssl.h"
#include "security/ssl_http_types.h"
#include "webservices/tipo_ambiente.h"

namespace orvo {

// Library presets: each selects a crypt, an HTTP and an XML-signature
// implementation; libCustom is any other combination.
enum class SSLLib { libNone, libOpenSSL, libCapicom, libWinCrypt, libCustom };

// Employer kinds. A person's id is sent as a CPF unless it has 14
// characters; a person and the federal public bodies are identified by the
// full number, the others by the CNPJ root.
enum class Empregador {
  tePessoaJuridica,
  teOrgaoPublico,
  tePessoaFisica,
  teOrgaoPublicoExecutivoFederal,
  teOrgaoPublicoLegislativoFederal,
  teOrgaoPublicoJudiciarioFederal,
  teOrgaoPublicoAutonomoFederal,
};

class ConfiguracoeseSocial;

class GeralConfeSocial {
 public:
  explicit GeralConfeSocial(ConfiguracoeseSocial& owner) : owner_(owner) {}

  SSLLib GetSSLLib() const { return ssl_lib_; }
  // SetSSLLib applies the preset's three libraries, then stores the value.
  void SetSSLLib(SSLLib lib);
  SSLCryptLib GetSSLCryptLib() const { return ssl_crypt_lib_; }
  void SetSSLCryptLib(SSLCryptLib lib);
  SSLHttpLib GetSSLHttpLib() const { return ssl_http_lib_; }
  void SetSSLHttpLib(SSLHttpLib lib);
  DocSSL::SSLXmlSignLib GetSSLXmlSignLib() const { return ssl_xml_sign_lib_; }
  void SetSSLXmlSignLib(DocSSL::SSLXmlSignLib lib);

  VersaoeSocial versao_df = VersaoeSocial::veS01_01_00;
  std::string id_empregador;
  std::string id_transmissor;
  Empregador tipo_empregador = Empregador::tePessoaJuridica;
  bool exibir_erro_schema = true;
  bool salvar = true;

 private:
  void RecomputeSSLLib();

  ConfiguracoeseSocial& owner_;
  SSLLib ssl_lib_ = SSLLib::libNone;
  SSLCryptLib ssl_crypt_lib_ = SSLCryptLib::cryNone;
  SSLHttpLib ssl_http_lib_ = SSLHttpLib::httpNone;
  DocSSL::SSLXmlSignLib ssl_xml_sign_lib_ = DocSSL::SSLXmlSignLib::xsNone;
  bool applying_preset_ = false;
};

class WebServicesConf {
 public:
  explicit WebServicesConf(ConfiguracoeseSocial& owner) : owner_(owner) {}

  SSLType GetSSLType() const { return ssl_type_; }
  // SetSSLType sets the secure protocol of the eSocial exchange.
  void SetSSLType(SSLType type);

  TipoAmbiente ambiente = TipoAmbiente::taHomologacao;
  std::string resource_name;
  // Also save the SOAP envelope sent and the raw answer of each call.
  bool salvar = false;

 private:
  ConfiguracoeseSocial& owner_;
  SSLType ssl_type_ = SSLType::LT_TLSv1_2;
};

class CertificadosConf {
 public:
  explicit CertificadosConf(ConfiguracoeseSocial& owner) : owner_(owner) {}

  const std::string& NumeroSerie() const { return numero_serie_; }
  // SetNumeroSerie removes blanks, upper-cases and trims; a changed value is
  // stored and handed to the certificate facade.
  void SetNumeroSerie(std::string_view value);

  bool verificar_validade = true;

 private:
  ConfiguracoeseSocial& owner_;
  std::string numero_serie_;
};

class ArquivosConfeSocial {
 public:
  explicit ArquivosConfeSocial(ConfiguracoeseSocial& owner) : owner_(owner) {}

  // PathSalvar reads as DocsFolder() when empty (the writable Docs folder
  // chosen per user, once per engine: choosing it probes the folder with a
  // file) and PathSchemas as the program folder's "Schemas"; every path ends
  // with the separator. May raise SettingsError.
  std::string PathSalvar() const;
  std::string PathSchemas() const;
  void SetPathSalvar(std::string value) { path_salvar_ = std::move(value); }
  void SetPathSchemas(std::string value) { path_schemas_ = std::move(value); }

  // GetPatheSocial builds (and creates) the folder of the event files for the
  // employer id and the date-time `data`.
  std::string GetPatheSocial(DateTime data) const;

  bool salvar = true;
  bool separar_por_cnpj = false;
  bool separar_por_ie = false;
  bool separar_por_modelo = false;
  bool separar_por_ano = false;
  bool separar_por_mes = false;
  bool separar_por_dia = false;
  bool adicionar_literal = false;
  std::string path_esocial;
  // Override file of the endpoint table; empty: the program folder's
  // <resource name>.ini.
  std::string ini_servicos;

 private:
  ConfiguracoeseSocial& owner_;
  std::string path_salvar_;
  std::string path_schemas_;
  mutable std::string docs_folder_;  // DocsFolder(), once chosen
};

class ConfiguracoeseSocial {
 public:
  explicit ConfiguracoeseSocial(DocSSL& ssl);
  ConfiguracoeseSocial(const ConfiguracoeseSocial&) = delete;
  ConfiguracoeseSocial& operator=(const ConfiguracoeseSocial&) = delete;

  DocSSL& SSL() { return ssl_; }

  GeralConfeSocial geral;
  WebServicesConf web_services;
  CertificadosConf certificados;
  ArquivosConfeSocial arquivos;

 private:
  DocSSL& ssl_;
};

// IncludeTrailingSeparator ends a folder path with the native separator.
std::string IncludeTrailingSeparator(std::string path);

}  // namespace orvo
