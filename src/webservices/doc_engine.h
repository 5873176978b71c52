// DocEngine: what the web-service calls need from the engine that owns them.
// It keeps the endpoint table (read once per engine), writes the request and
// answer files, logs, raises the engine's errors, and asks its owner, through
// virtual calls, for the configuration values of the call, the certificate
// facade and the HTTPS transport.
//
// The eSocial engine derives from it. Used from the command's thread only.
#pragma once

#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "webservices/tabela_servicos.h"

namespace orvo {

class DocSSL;
class DocSSLHttpClass;

// What the engine is doing; the web-service objects set it while they run.
enum class StatusEsocial { stIdle, stEnvLoteEventos, stConsultaLote, stConsultaIdentEvt, stDownloadEvt };

// The configuration values read on the web-service road, as the owner's
// settings give them at the moment of the call.
struct ParametrosWebServices {
  // Restricted production picks the section "eSocial_H", production "eSocial_P".
  bool producao_restrita = true;
  // The layout version: its number as the service version (10.2) and its name
  // in the log text ("v_S_01_02_00").
  double versao_df = 10.1;
  std::string versao_df_nome = "v_S_01_01_00";
  // Override file of the endpoint table; empty: the shipped table only.
  std::string ini_servicos;
  // Write the request data and the extracted answer as XML files.
  bool salvar = true;
  // Also write the SOAP envelope sent and the raw answer ("-soap.xml").
  bool salvar_soap = false;
  // Folders of the saved files and of the batch schema, each ending with the
  // separator.
  std::string path_salvar;
  std::string path_schemas;
  // Refuse to send with an expired certificate.
  bool verificar_validade = true;
  // A batch document that fails its schema is raised (else sent anyway).
  bool exibir_erro_schema = true;
  // Employer and transmitter of the batch: their ids as configured, whether
  // the employer is a person (tpInsc 2 unless the id has 14 characters) and
  // whether it is a federal public body or a person (nrInsc sent in full).
  std::string id_empregador;
  std::string id_transmissor;
  bool empregador_pessoa_fisica = false;
  bool empregador_orgao_publico = false;
};

class DocEngine {
 public:
  DocEngine() = default;
  virtual ~DocEngine() = default;
  DocEngine(const DocEngine&) = delete;
  DocEngine& operator=(const DocEngine&) = delete;

  // Parametros returns the configuration values of a call.
  virtual ParametrosWebServices Parametros() const = 0;
  // SSL is the certificate facade (certificate dates, schema validation).
  virtual DocSSL& SSL() = 0;
  // Transporte returns the HTTPS transport, made on first use and kept for
  // the owner's life. Raises what making it raises.
  virtual DocSSLHttpClass& Transporte() = 0;
  // GetNameSpaceURI is the service namespace of the owner, after a blank.
  virtual std::string GetNameSpaceURI() const = 0;

  StatusEsocial Status() const { return status_; }
  void SetStatus(StatusEsocial status) { status_ = status; }

  // SetParams gives the endpoint table text to use instead of LerParams; it
  // takes effect only before the first lookup.
  void SetParams(std::string texto) { params_ = std::move(texto); }
  const std::string& Params() const { return params_; }

  // CarregarParamsServicos loads the endpoint table (the override file or
  // the shipped table, once); with `somente_se_necessario` a loaded table is
  // kept.
  void CarregarParamsServicos(bool somente_se_necessario);

  // LerServicoChaveDeParams runs the keyed lookup (LerServicoChave) on the
  // loaded table.
  void LerServicoChaveDeParams(std::string_view secao, std::string_view servico, std::string& url, double& versao);

  // LerServicoDeParams finds the URL of `layout` in the environment's section
  // asking for `versao`, then sets `versao` to the configured layout version.
  void LerServicoDeParams(LayOut layout, double& versao, std::string& url);

  // Gravar writes an XML document as a file named `nome_arquivo` in its own
  // folder, else in `path`, else in the files folder; "<-><->" is removed and
  // the UTF-8 declaration put in front unless the text declares UTF-8.
  // Missing folders are made and an existing file replaced. Raises
  // EngineException "Nome de arquivo não informado" for an empty name and
  // "Erro ao salvar." + CR LF + the system's reason when it cannot write.
  void Gravar(const std::string& nome_arquivo, std::string_view conteudo_xml, const std::string& path = "");

  // PrefixoLivre returns `prefixo` the first time the run asks for it, then
  // `prefixo` + "-2", "-3" and so on, so saved files of one run never share
  // a name.
  std::string PrefixoLivre(const std::string& prefixo);

  // FazerLog writes a message of the calls to the program's log.
  void FazerLog(const std::string& msg);

  // GerarException raises EngineException with `msg`, followed by CR LF and
  // the message of `e` when given, after logging "ERRO: " + that text.
  [[noreturn]] void GerarException(const std::string& msg, const std::exception* e = nullptr);

 private:
  std::string params_;
  std::map<std::string, int> prefixos_;  // PrefixoLivre's names handed out, and how often
  IniServicos ini_params_;
  bool params_carregados_ = false;
  StatusEsocial status_ = StatusEsocial::stIdle;
};

}  // namespace orvo
