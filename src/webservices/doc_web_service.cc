#include "webservices/doc_web_service.h"

#include "platform/date_time.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"
#include "webservices/doc_ssl_http_class.h"

namespace orvo {

DocWebService::DocWebService(DocEngine& owner)
    : owner_(owner),
      soap_envelope_atributtes_(
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"") {
  DocWebService::Clear();
}

// envelope_soap_, url_ and the service fields are left alone here; the steps of the next call
// overwrite them.
void DocWebService::Clear() {
  dados_msg_.clear();
  retorno_ws_.clear();
  ret_ws_.clear();
  msg_.clear();
}

bool DocWebService::Executar() {
  RegistrarLog("Inicio " + NomeClasse(), false);
  PrepararServico();
  bool resultado = false;
  try {
    DefinirDadosMsg();
    MontarEnvelopeSoap();
    GravarEnvio();
    RegistrarEnvio();
    try {
      TransmitirEnvelope();
      try {
        resultado = TratarResposta();
      } catch (...) {
        RegistrarLog(MontarMsgLog(), true);
        GravarResposta();
        throw;
      }
      RegistrarResposta();
      RegistrarLog(MontarMsgLog(), true);
      GravarResposta();
    } catch (const std::exception& e) {
      resultado = false;
      LevantarExcecao(MontarMsgErro(e), &e);
    }
  } catch (...) {
    EncerrarServico();
    throw;
  }
  EncerrarServico();
  return resultado;
}

void DocWebService::RegistrarLog(const std::string& msg, bool /*exibir*/) {
  if (!msg.empty()) owner_.FazerLog(msg);
}

void DocWebService::LevantarExcecao(const std::string& msg, const std::exception* e) { owner_.GerarException(msg, e); }

void DocWebService::PrepararServico() {
  Clear();
  DefinirURL();
  if (url_.empty()) LevantarExcecao("URL não definida para: " + NomeClasse());
  DefinirServicoEAction();
  if (servico_.empty()) LevantarExcecao("Servico não definido para: " + NomeClasse());
  if (soap_action_.empty()) LevantarExcecao("SoapAction não definido para: " + NomeClasse());
  // "*" gets past the empty check above and is then emptied, which makes the transport leave out
  // the SOAPAction header.
  if (soap_action_ == "*") soap_action_.clear();
}

void DocWebService::DefinirURL() { throw EngineException("DefinirURL não implementado para: " + NomeClasse()); }

void DocWebService::DefinirServicoEAction() {
  servico_.clear();
  soap_action_.clear();
  throw EngineException("DefinirServicoEAction não implementado para: " + NomeClasse());
}

void DocWebService::DefinirDadosMsg() {
  dados_msg_.clear();
  throw EngineException("DefinirDadosMsg não implementado para: " + NomeClasse());
}

void DocWebService::MontarEnvelopeSoap() {
  std::string texto = "<" + soap_version_ + ":Envelope " + soap_envelope_atributtes_ + ">";
  if (!header_element_.empty()) {
    texto += "<" + soap_version_ + ":Header>";
    texto +=
        "<" + header_element_ + " xmlns=\"" + servico_ + "\">" + MontarCabecalhoSoap() + "</" + header_element_ + ">";
    texto += "</" + soap_version_ + ":Header>";
  }
  texto += "<" + soap_version_ + ":Body>";
  texto += "<" + body_element_ + " xmlns=\"" + servico_ + "\">" + dados_msg_ + "</" + body_element_ + ">";
  texto += "</" + soap_version_ + ":Body>";
  texto += "</" + soap_version_ + ":Envelope>";
  envelope_soap_ = std::move(texto);
}

void DocWebService::GravarEnvio() {
  if (arq_env_.empty()) return;
  // Taken once, so that both files of the request carry the same prefix.
  const std::string prefixo = PrefixoArquivo();
  const ParametrosWebServices p = owner_.Parametros();
  if (p.salvar) owner_.Gravar(prefixo + "-" + arq_env_ + ".xml", dados_msg_);
  if (p.salvar_soap) owner_.Gravar(prefixo + "-" + arq_env_ + "-soap.xml", envelope_soap_);
}

void DocWebService::GravarResposta() {
  if (arq_resp_.empty()) return;
  const std::string prefixo = PrefixoArquivo();
  const ParametrosWebServices p = owner_.Parametros();
  if (p.salvar) owner_.Gravar(prefixo + "-" + arq_resp_ + ".xml", ret_ws_);
  if (p.salvar_soap) owner_.Gravar(prefixo + "-" + arq_resp_ + "-soap.xml", retorno_ws_);
}

void DocWebService::TransmitirEnvelope() {
  ret_ws_.clear();
  retorno_ws_.clear();
  DocSSL& ssl = owner_.SSL();
  const bool tem_certificado = !ssl.NumeroSerie().empty() || !ssl.DadosPFX().empty() || !ssl.ArquivoPFX().empty();
  if (tem_certificado && owner_.Parametros().verificar_validade) {
    const DateTime vencimento = ssl.CertDataVenc();
    if (Now() > vencimento) {
      throw EngineException("Data de Validade do Certificado já expirou: " + ShortDatePtBr(vencimento));
    }
  }
  // An empty MIME type counts as XML because the transport then sends application/soap+xml. An
  // envelope that XmlAssinado reports as signed keeps its bytes, since a change could break the
  // signature. GravarEnvio has already run, so the saved file holds the text before this step.
  if ((mime_type_.empty() || AsciiLower(mime_type_).find("xml") != std::string::npos) && !envelope_soap_.empty() &&
      !XmlAssinado(envelope_soap_)) {
    envelope_soap_ = GarantirXmlUTF8(envelope_soap_);
  }
  retorno_ws_ = owner_.Transporte().Enviar(envelope_soap_, url_, validate_return_code_, authorization_header_,
                                           mime_type_, soap_action_);
}

bool DocWebService::TratarResposta() { throw EngineException("TratarResposta não implementado para: " + NomeClasse()); }

std::string DocWebService::GerarVersaoDadosSoap() {
  throw EngineException("GerarVersaoDadosSoap não implementado para: " + NomeClasse());
}

std::string DocWebService::PrefixoArquivo() { return FormatDateTime("yyyymmddhhnnss", Now()); }

}  // namespace orvo
