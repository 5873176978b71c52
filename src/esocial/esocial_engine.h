// The eSocial engine object of one command run: its settings, the
// certificate and signature facade (DocSSL) and the events of the current
// batch. Built for one employer and one picked certificate, freed when the
// command's work ends.
//
// Owns everything it holds. Used from the command's thread only.
#pragma once

#include <memory>
#include <string>

#include "esocial/configuracoes_esocial.h"
#include "esocial/eventos.h"
#include "security/doc_ssl.h"

namespace orvo {

enum class StatusEsocial { stIdle, stEnvLoteEventos, stConsultaLote, stConsultaIdentEvt, stDownloadEvt };

class EsocialEngine {
 public:
  EsocialEngine();
  ~EsocialEngine();
  EsocialEngine(const EsocialEngine&) = delete;
  EsocialEngine& operator=(const EsocialEngine&) = delete;

  ConfiguracoeseSocial& Configuracoes() { return *configuracoes_; }
  const ConfiguracoeseSocial& Configuracoes() const { return *configuracoes_; }
  DocSSL& SSL() { return *ssl_; }
  Eventos& eventos() { return *eventos_; }

  // GetNomeModeloDFe names the document model, "eSocial".
  static std::string GetNomeModeloDFe() { return "eSocial"; }
  // GetNameSpaceURI is the batch-submission service namespace, after a blank.
  static std::string GetNameSpaceURI();

  StatusEsocial status = StatusEsocial::stIdle;

 private:
  std::unique_ptr<DocSSL> ssl_;
  std::unique_ptr<ConfiguracoeseSocial> configuracoes_;
  std::unique_ptr<Eventos> eventos_;
};

// SelectPlatformLibraries makes the engine sign, validate and connect with
// the libraries of this build: OpenSSL digests and signatures, the libxml2
// signer and the OpenSSL transport.
void SelectPlatformLibraries(ConfiguracoeseSocial& config);

}  // namespace orvo
