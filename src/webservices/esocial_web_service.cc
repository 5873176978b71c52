/*
 * Supplies the steps that eSocial calls share: endpoint lookup, engine status, envelope, result
 * extraction, file names and log text. A concrete call sets layout_ and status_, which DefinirURL
 * and PrepararServico use, and fills dados_msg_ before MontarEnvelopeEsocial wraps it. The files
 * of one call are tied together by path_nome_, which lives until the next Clear.
 */
#include "webservices/esocial_web_service.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "util/xml_helpers.h"
#include "webservices/arvore_xml.h"

namespace orvo {

EsocialWebService::EsocialWebService(DocEngine& owner) : DocWebService(owner) {
  soap_version_ = "soap";
  header_element_ = "Header";
  body_element_ = "Body";
  // This is only a starting value; MontarEnvelopeEsocial sets the attributes again for the
  // namespace of its operation.
  soap_envelope_atributtes_ = AtributosEnvelope(kNamespaceServicoEnvio);
  mime_type_ = "text/xml";
  EsocialWebService::Clear();
}

std::string EsocialWebService::AtributosEnvelope(std::string_view namespace_servico) {
  std::string texto = " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"  xmlns:v1=\"";
  texto += namespace_servico;
  texto += "\"";
  return texto;
}

// Emptying path_nome_ is what makes the next save take a new prefix instead of reusing the last
// call's.
void EsocialWebService::Clear() {
  DocWebService::Clear();
  path_nome_.clear();
  status_ = StatusEsocial::stIdle;
}

void EsocialWebService::PrepararServico() {
  DocWebService::PrepararServico();
  owner_.SetStatus(status_);
}

void EsocialWebService::DefinirURL() {
  // The old endpoint goes before the lookup, so a lookup that raises cannot leave the previous
  // call's address in place.
  url_.clear();
  versao_servico_.clear();
  double versao = 0;
  std::string url;
  owner_.LerServicoDeParams(layout_, versao, url);
  url_ = std::move(url);
  versao_servico_ = FormatarVersao(versao);
}

void EsocialWebService::EncerrarServico() { owner_.SetStatus(StatusEsocial::stIdle); }

// The returned text is empty; the effect is on versao_servico_, which gets a default only if
// DefinirURL left it empty.
std::string EsocialWebService::GerarVersaoDadosSoap() {
  if (versao_servico_.empty()) versao_servico_ = "v2.1.0";
  return {};
}

std::string EsocialWebService::PrefixoArquivo() {
  // Calls of one run within one second would share a time stamp: a later
  // one adds a sequence number rather than replace the earlier files.
  const std::string fim = "-" + arq_resp_ + ".xml";
  std::string prefixo = path_nome_.empty() ? owner_.PrefixoLivre(FormatDateTime("yyyymmddhhnnss", Now()))
                                           : path_nome_.substr(0, path_nome_.size() - fim.size());
  // The next save strips this ending again to recover the prefix: with "rec", a 22-character name
  // less the 8 of "-rec.xml" gives the 14-character stamp, and a longer prefix also survives
  // whole. That holds only while arq_resp_ stays the same between the saves.
  path_nome_ = prefixo + fim;
  return prefixo;
}

void EsocialWebService::MontarEnvelopeEsocial(std::string_view namespace_servico, std::string_view operacao,
                                              std::string_view filho) {
  soap_envelope_atributtes_ = AtributosEnvelope(namespace_servico);
  const std::string operacao_v1 = "v1:" + std::string(operacao);
  const std::string filho_v1 = "v1:" + std::string(filho);
  std::string texto = "<" + soap_version_ + ":Envelope " + soap_envelope_atributtes_ + ">";
  texto += "<" + soap_version_ + ":Body>";
  texto += "<" + operacao_v1 + "><" + filho_v1 + ">";
  // The document goes in as child markup, not as escaped text, so it must not carry an XML
  // declaration.
  texto += dados_msg_;
  texto += "</" + filho_v1 + "></" + operacao_v1 + ">";
  texto += "</" + soap_version_ + ":Body>";
  texto += "</" + soap_version_ + ":Envelope>";
  envelope_soap_ = std::move(texto);
}

std::string EsocialWebService::ConteudoDoResultado(std::string_view resultado) const {
  if (IsValidUtf8(retorno_ws_)) {
    ArvoreXml arvore;
    if (arvore.Ler(retorno_ws_)) {
      const std::size_t e = arvore.Descendente(arvore.Raiz(), resultado);
      if (e != ArvoreXml::kNenhum) return arvore.Conteudo(e);
    }
  }
  // This is also reached when the answer parses but has no element of that name.
  return ExtrairElementoXml(retorno_ws_, resultado, false, true, true);
}

std::string EsocialWebService::MontarMsgLogEsocial(const std::string& versao_aplicativo, int cd_resposta,
                                                   const std::string& desc_resposta, double dh_recepcao) const {
  const ParametrosWebServices p = owner_.Parametros();
  std::string texto = "Versão Layout: " + p.versao_df_nome + " \r\n";
  texto += "Ambiente: " + std::string(p.producao_restrita ? "2" : "1") + " \r\n";
  texto += "Versão Aplicativo: " + versao_aplicativo + " \r\n";
  texto += "Status Código: " + std::to_string(cd_resposta) + " \r\n";
  texto += "Status Descrição: " + desc_resposta + " \r\n";
  // A zero time leaves the label with an empty value, so the log keeps the same number of lines.
  texto += "Recebimento: " + (dh_recepcao != 0 ? FormatDateTime("dd/mm/yyyy hh:nn:ss", dh_recepcao) : "") + " \r\n";
  return texto;
}

}  // namespace orvo
