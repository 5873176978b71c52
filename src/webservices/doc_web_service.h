// DocWebService: the template of one web-service call. Executar finds the
// endpoint, builds the request data and the SOAP envelope, saves the request,
// sends it once through the owner's transport, extracts and reads the answer,
// logs, saves the answer, and turns any failure into one EngineException. The
// concrete calls override the steps marked call-specific.
//
// A call object belongs to its owner engine (which must outlive it), is
// reused for every call of its kind, and is used from one thread at a time.
#pragma once

#include <exception>
#include <string>

#include "webservices/doc_engine.h"

namespace orvo {

class DocWebService {
 public:
  explicit DocWebService(DocEngine& owner);
  virtual ~DocWebService() = default;
  DocWebService(const DocWebService&) = delete;
  DocWebService& operator=(const DocWebService&) = delete;

  // Executar runs one call: true when it went through; every failure raises
  // EngineException (or a kind of it). Failures before the request is saved
  // keep their own text; later ones are prefixed with MontarMsgErro and CR LF.
  bool Executar();

  // Clear empties the request data and the results of the last call.
  virtual void Clear();

  // NomeClasse names the call in messages ("TEnvioLote").
  virtual std::string NomeClasse() const { return "TDocWebService"; }

  const std::string& SoapVersion() const { return soap_version_; }
  const std::string& SoapEnvelopeAtributtes() const { return soap_envelope_atributtes_; }
  const std::string& DadosMsg() const { return dados_msg_; }
  const std::string& EnvelopeSoap() const { return envelope_soap_; }
  // RetornoWS is the raw answer body; RetWS the result element's content.
  const std::string& RetornoWS() const { return retorno_ws_; }
  const std::string& RetWS() const { return ret_ws_; }
  const std::string& Msg() const { return msg_; }
  const std::string& URL() const { return url_; }
  const std::string& VersaoServico() const { return versao_servico_; }
  const std::string& Servico() const { return servico_; }
  const std::string& SoapAction() const { return soap_action_; }
  const std::string& MimeType() const { return mime_type_; }

 protected:
  // Steps of Executar, in the order they run.
  virtual void RegistrarLog(const std::string& msg, bool exibir);
  [[noreturn]] virtual void LevantarExcecao(const std::string& msg, const std::exception* e = nullptr);
  virtual void PrepararServico();
  virtual void DefinirURL();
  virtual void DefinirServicoEAction();
  virtual void DefinirDadosMsg();
  virtual void MontarEnvelopeSoap();
  virtual void GravarEnvio();
  // RegistrarEnvio runs right before the request goes out; raising stops
  // the call with nothing sent.
  virtual void RegistrarEnvio() {}
  virtual void TransmitirEnvelope();
  virtual bool TratarResposta();
  // RegistrarResposta runs once the answer is read, before it is logged or
  // saved.
  virtual void RegistrarResposta() {}
  virtual void GravarResposta();
  virtual void EncerrarServico() {}

  // Texts of the steps.
  virtual std::string MontarMsgLog() { return {}; }
  virtual std::string MontarMsgErro(const std::exception& /*e*/) { return {}; }
  virtual std::string MontarCabecalhoSoap() { return GerarVersaoDadosSoap(); }
  virtual std::string GerarVersaoDadosSoap();
  // PrefixoArquivo starts the names of the saved files: the local time as
  // yyyymmddhhnnss.
  virtual std::string PrefixoArquivo();

  DocEngine& owner_;

  std::string soap_version_ = "soap12";
  std::string soap_envelope_atributtes_;
  std::string header_element_ = "nfeCabecMsg";
  std::string body_element_ = "nfeDadosMsg";
  std::string cab_msg_;
  std::string dados_msg_;
  std::string envelope_soap_;
  std::string retorno_ws_;
  std::string ret_ws_;
  std::string msg_;
  std::string url_;
  std::string versao_servico_;
  std::string servico_;
  std::string soap_action_;  // "*" means none
  std::string mime_type_;
  std::string authorization_header_;
  std::string arq_env_;   // name part of the saved request files; empty: not saved
  std::string arq_resp_;  // name part of the saved answer files; empty: not saved
  bool validate_return_code_ = true;
};

}  // namespace orvo
