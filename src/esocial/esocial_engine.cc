#include "esocial/esocial_engine.h"

namespace orvo {

EsocialEngine::EsocialEngine()
    : ssl_(std::make_unique<DocSSL>()), configuracoes_(std::make_unique<ConfiguracoeseSocial>(*ssl_)) {
  ssl_->SetSSLDgst(SSLDgst::dgstSHA256);
  eventos_ = std::make_unique<Eventos>(*this);
}

EsocialEngine::~EsocialEngine() {
  eventos_.reset();
  configuracoes_.reset();
  ssl_.reset();
}

std::string EsocialEngine::GetNameSpaceURI() {
  return " http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
}

void SelectPlatformLibraries(ConfiguracoeseSocial& config) {
  config.geral.SetSSLLib(SSLLib::libOpenSSL);
  config.geral.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  config.geral.SetSSLHttpLib(SSLHttpLib::httpOpenSSL);
  config.geral.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
}

}  // namespace orvo
