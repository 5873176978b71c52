// Test owner for the web-service calls: configuration values set by the
// test, a DocSSL that validates with libxml2, and a transport that records
// each request and answers what the test scripted (or fails with its text).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "webservices/doc_engine.h"
#include "webservices/doc_ssl_http_class.h"

namespace orvo::testing {

struct PedidoHttp {
  std::string conteudo;
  std::string url;
  bool validate_return_code = false;
  std::string authorization_header;
  std::string mime_type;
  std::string soap_action;
  StatusEsocial status_durante = StatusEsocial::stIdle;
};

class TransporteGravado : public DocSSLHttpClass {
 public:
  explicit TransporteGravado(const DocEngine& owner) : owner_(owner) {}

  std::string Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                     const std::string& authorization_header, const std::string& mime_type,
                     const std::string& soap_action) override {
    pedidos.push_back(
        {conteudo_xml, url, validate_return_code, authorization_header, mime_type, soap_action, owner_.Status()});
    if (!falha.empty()) throw EngineException(falha);
    return resposta;
  }
  int HTTPResultCode() const override { return 200; }
  int InternalErrorCode() const override { return 0; }
  std::string LastErrorDesc() const override { return {}; }

  std::string resposta;
  std::string falha;  // when set, every exchange fails with this text
  std::vector<PedidoHttp> pedidos;

 private:
  const DocEngine& owner_;
};

class EngineDeTeste : public DocEngine {
 public:
  EngineDeTeste() : transporte(*this) { ssl.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2); }

  ParametrosWebServices Parametros() const override { return parametros; }
  DocSSL& SSL() override { return ssl; }
  DocSSLHttpClass& Transporte() override { return transporte; }
  std::string GetNameSpaceURI() const override {
    return " http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
  }

  ParametrosWebServices parametros;
  DocSSL ssl;
  TransporteGravado transporte;
};

// SourceDir is the source tree the tests were built from.
inline std::string SourceDir() {
  const char* dir = std::getenv("ORVO_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

}  // namespace orvo::testing
