// The eSocial engine object of one command run: its settings, the
// certificate and signature facade (DocSSL), the events of the current
// batch, the web-service calls that send them and query their result, and
// the HTTPS transport those calls share. Built for one employer and one
// picked certificate, freed when the command's work ends.
//
// Owns everything it holds. Used from the command's thread only; its
// pre-signing workers (PreAssinaturaEventos) sign with DocSSL copies of
// their own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "esocial/assinatura_evento.h"
#include "esocial/configuracoes_esocial.h"
#include "esocial/eventos.h"
#include "esocial/pre_assinatura_eventos.h"
#include "security/doc_ssl.h"
#include "webservices/doc_engine.h"
#include "webservices/doc_ssl_http_class.h"
#include "webservices/web_services.h"

namespace orvo {

class EsocialEngine : public DocEngine {
 public:
  EsocialEngine();
  ~EsocialEngine() override;

  ConfiguracoeseSocial& Configuracoes() { return *configuracoes_; }
  const ConfiguracoeseSocial& Configuracoes() const { return *configuracoes_; }
  DocSSL& SSL() override { return *ssl_; }
  Eventos& eventos() { return *eventos_; }
  WebServices& web_services() { return *web_services_; }

  // GetNomeModeloDFe names the document model, "eSocial".
  static std::string GetNomeModeloDFe() { return "eSocial"; }
  // GetNameSpaceURI is the batch-submission service namespace, after a blank.
  std::string GetNameSpaceURI() const override;

  // Parametros gives the web-service calls the settings as they are now.
  ParametrosWebServices Parametros() const override;

  // Transporte makes the HTTPS transport on first use, with the certificate
  // of SSL() and the transport settings, and keeps it for the engine's life.
  DocSSLHttpClass& Transporte() override;

  // ContextoDeAssinatura is the load step's context on the command's thread.
  ContextoAssinatura ContextoDeAssinatura() const;

  // IniciarPreAssinatura starts pre-signing with `trabalhadores` workers
  // once the key is open and held in software; true when it runs (it then
  // runs until the engine dies). Hardware keys keep the road sequential.
  bool IniciarPreAssinatura(unsigned trabalhadores);
  PreAssinaturaEventos* pre_assinatura() { return pre_assinatura_.get(); }
  // PreAssinado takes the pre-signed outcome for `texto`, if it was scheduled.
  std::optional<EventoAssinado> PreAssinado(const std::string& texto);

  // Enviar sends the held events, in container order, as one batch of group
  // `grupo` (1 table, 2 non-periodic, 3 periodic events). Returns true;
  // every failure raises EngineException (EsocialException for a batch
  // that fails its schema) with the call's text. Afterwards envio_lote()
  // holds the batch document sent (DadosMsg) and the answer read
  // (ret_envio_lote), until the next Enviar.
  bool Enviar(int grupo);
  EnvioLote& envio_lote() { return web_services_->envio_lote(); }

  // Consultar asks eSocial for the processing result of the batch received
  // under `protocolo`. Returns true; every failure raises EngineException
  // with the call's text. Afterwards consulta_lote() holds the answer
  // document (RetWS) and its reading (ret_consulta_lote), until the next
  // Consultar.
  bool Consultar(const std::string& protocolo);
  ConsultaLote& consulta_lote() { return web_services_->consulta_lote(); }

 private:
  std::unique_ptr<DocSSL> ssl_;
  std::unique_ptr<ConfiguracoeseSocial> configuracoes_;
  std::unique_ptr<Eventos> eventos_;
  std::unique_ptr<DocSSLHttpClass> transporte_;  // made on first use; refers to ssl_
  std::unique_ptr<WebServices> web_services_;
  std::unique_ptr<PreAssinaturaEventos> pre_assinatura_;  // shares ssl_'s key
};

// SelectPlatformLibraries makes the engine sign, validate and connect with
// the libraries of this build: OpenSSL digests and signatures, the libxml2
// signer and the OpenSSL transport.
void SelectPlatformLibraries(ConfiguracoeseSocial& config);

// ValorVersaoeSocial gives the service version number of a layout version
// (10.2 for S-1.2); its name in the logs is VersaoeSocialToStr's.
double ValorVersaoeSocial(VersaoeSocial versao);

}  // namespace orvo
