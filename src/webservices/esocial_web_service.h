// EsocialWebService: the eSocial form of a web-service call. SOAP 1.1
// envelope with the batch namespace bound to the prefix v1, media type
// text/xml, the engine status while the call runs, the endpoint from the
// environment's section of the table, and request and answer files that
// share one name prefix.
//
// Owned by the engine like every call object; one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "webservices/doc_web_service.h"

namespace orvo {

class EsocialWebService : public DocWebService {
 public:
  explicit EsocialWebService(DocEngine& owner);

  void Clear() override;
  std::string NomeClasse() const override { return "TeSocialWebService"; }

  StatusEsocial Status() const { return status_; }
  LayOut Layout() const { return layout_; }
  // PathNome is the answer file name of the last save.
  const std::string& PathNome() const { return path_nome_; }

 protected:
  void PrepararServico() override;
  // DefinirURL takes this call's key from the environment's section; the
  // version becomes the service version with two decimals.
  void DefinirURL() override;
  void EncerrarServico() override;
  std::string GerarVersaoDadosSoap() override;
  // PrefixoArquivo is the first 14 characters of the last saved name when
  // there is one, else the local time as yyyymmddhhnnss; PathNome then
  // becomes prefix + "-" + the answer name part + ".xml".
  std::string PrefixoArquivo() override;

  // MontarEnvelopeEsocial builds the envelope around DadosMsg for the
  // operation's start text ("v1:EnviarLoteEventos>") and end text
  // ("/v1:EnviarLoteEventos>").
  void MontarEnvelopeEsocial(std::string_view inicio_operacao, std::string_view fim_operacao);

  // MontarMsgLogEsocial is the log text of an answer: layout version,
  // environment, application version, status code and description, and the
  // reception time when not zero.
  std::string MontarMsgLogEsocial(const std::string& versao_aplicativo, int cd_resposta,
                                  const std::string& desc_resposta, double dh_recepcao) const;

  StatusEsocial status_ = StatusEsocial::stIdle;
  LayOut layout_ = LayOut::LayEnvioLoteEventos;
  std::string path_nome_;

 private:
  static std::string AtributosEnvelope();
};

}  // namespace orvo
