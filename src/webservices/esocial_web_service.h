// EsocialWebService: the eSocial form of a web-service call. SOAP 1.1
// envelope with the operation's service namespace bound to the prefix v1,
// media type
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

// The namespaces of the two service descriptions: the submission's
// EnviarLoteEventos and the query's ConsultarLoteEventos with their children.
inline constexpr std::string_view kNamespaceServicoEnvio =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
inline constexpr std::string_view kNamespaceServicoConsulta =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0";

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

  // MontarEnvelopeEsocial builds the envelope around DadosMsg: the body
  // holds v1:`operacao` with its child v1:`filho`, v1 bound to the service
  // namespace `namespace_servico` of the operation's service description.
  void MontarEnvelopeEsocial(std::string_view namespace_servico, std::string_view operacao, std::string_view filho);

  // ConteudoDoResultado is the content of the answer's element `resultado`
  // (the answer document). When the answer is well-formed UTF-8 XML the
  // element is found by its local name whatever its prefix, and the content
  // is kept as written, each element at its top level given the namespace
  // declarations it takes from the envelope, so it stands on its own;
  // otherwise it is cut out as text (ExtrairElementoXml, letter case ignored,
  // prefix looked up).
  std::string ConteudoDoResultado(std::string_view resultado) const;

  // MontarMsgLogEsocial is the log text of an answer: layout version,
  // environment, application version, status code and description, and the
  // reception time when not zero.
  std::string MontarMsgLogEsocial(const std::string& versao_aplicativo, int cd_resposta,
                                  const std::string& desc_resposta, double dh_recepcao) const;

  StatusEsocial status_ = StatusEsocial::stIdle;
  LayOut layout_ = LayOut::LayEnvioLoteEventos;
  std::string path_nome_;

 private:
  static std::string AtributosEnvelope(std::string_view namespace_servico);
};

}  // namespace orvo
