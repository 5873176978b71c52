// Batch submission: the envioLoteEventos document built from the events the
// engine holds, validated against the batch schema, sent to the
// EnviarLoteEventos service, and the retornoEnvioLoteEventos answer read into
// plain records.
//
// EnvioLote belongs to its engine (which must outlive it) and is reused for
// every batch; its records are replaced by every Clear, so references taken
// from one call are stale after the next. One thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "webservices/arvore_xml.h"
#include "webservices/esocial_web_service.h"
#include "webservices/leitor.h"

namespace orvo {

// Registration types, written "1" to "6" in this order.
enum class TpInsc { tiCNPJ, tiCPF, tiCAEPF, tiCNO, tiCGC, tiCEI };

// TpInscToStr gives "1" to "6"; StrToTpInsc reads them back (any other text
// gives tiCNPJ).
std::string TpInscToStr(TpInsc tp);
TpInsc StrToTpInsc(std::string_view texto);

struct Inscricao {
  TpInsc tp_insc = TpInsc::tiCNPJ;
  std::string nr_insc;
};

struct IdeEmpregador : Inscricao {
  bool orgao_publico = false;
};

struct Ocorrencia {
  int codigo = 0;
  std::string descricao;
  int tipo = 0;
  std::string localizacao;
};

// The status block of the eSocial answers.
struct StatusRetorno {
  int cd_resposta = 0;
  std::string desc_resposta;
  int tempo_estimado_conclusao = 0;  // given by the batch query only
  std::vector<Ocorrencia> ocorrencias;
};

struct DadosRecepcaoLote {
  DateTime dh_recepcao = 0;  // as written, without zone conversion; 0 when absent
  std::string versao_aplic_recepcao;
  std::string protocolo;
};

struct RetEnvioLote {
  Inscricao ide_empregador;
  Inscricao ide_transmissor;
  StatusRetorno status;
  DadosRecepcaoLote dados_rec_lote;
};

// LerRetEnvioLote reads a retornoEnvioLoteEventos document into `ret`.
// Absent groups and fields keep their initial values. False when the
// document has no retornoEnvioLoteEventos or a field cannot be read (what was
// read before stays); never raises. A well-formed document is read as XML
// (ArvoreXml); any other text is read by the positional Leitor after its
// entities are decoded.
bool LerRetEnvioLote(const std::string& texto, RetEnvioLote& ret);

// The groups both answers share, read from the element `e` of `arvore`:
// tpInsc and nrInsc; cdResposta, descResposta, tempoEstimadoConclusao and
// the occurrences; dhRecepcao, versaoAplicativoRecepcao and protocoloEnvio.
// A date or time that cannot be read raises EngineException.
void LerInscricao(const ArvoreXml& arvore, std::size_t e, Inscricao& inscricao);
Ocorrencia LerOcorrencia(const ArvoreXml& arvore, std::size_t e);
void LerStatus(const ArvoreXml& arvore, std::size_t e, StatusRetorno& status);
void LerDadosRecepcaoLote(const ArvoreXml& arvore, std::size_t e, DadosRecepcaoLote& dados);

// The text of the field `tag` of `e`, read as RCampo reads type `tipo`.
ValorCampo CampoArvore(const ArvoreXml& arvore, std::size_t e, TipoCampo tipo, std::string_view tag);

// One event of a batch: a complete eSocial document and its identifier.
struct ItemLoteEventos {
  std::string xml;
  // IDEvento is "ID" + the digits and capital letters of the value of the
  // first `Id="` of the document (at most 38 characters, after the value's
  // own "ID"), or empty when it has no "Id=".
  std::string IDEvento() const;
};

// The batch being built: who sends it, its events and the document.
class LoteEventos {
 public:
  IdeEmpregador ide_empregador;
  Inscricao ide_transmissor;

  // GerarXML builds the envioLoteEventos document of group `grupo` from the
  // event texts in order: each text yields one item per "</eSocial>" it
  // holds (text after the last one is dropped), and each item goes into an
  // evento element with its first XML declaration removed. The employer
  // number is cut to its first 8 characters for a CNPJ that is not a public
  // body's. Returns the document, also kept in XML().
  const std::string& GerarXML(int grupo, const std::vector<std::string>& textos);

  const std::vector<ItemLoteEventos>& Itens() const { return itens_; }
  const std::string& XML() const { return xml_; }

 private:
  std::vector<ItemLoteEventos> itens_;
  std::string xml_;
};

class EnvioLote;

// DiarioEnvio is told of the two moments a submission is recorded at: right
// before the batch document goes out (raising there stops the call, nothing
// sent), and once eSocial's answer is read, before it is logged or saved.
class DiarioEnvio {
 public:
  virtual ~DiarioEnvio() = default;
  virtual void AntesDeTransmitir(const EnvioLote& envio) = 0;
  virtual void AoReceberResposta(const EnvioLote& envio) = 0;
};

class EnvioLote : public EsocialWebService {
 public:
  // EventosDoLote gives the complete XML texts of the events the engine holds,
  // in the fixed order of its containers.
  using EventosDoLote = std::function<std::vector<std::string>()>;

  EnvioLote(DocEngine& owner, EventosDoLote eventos);

  void Clear() override;
  std::string NomeClasse() const override { return "TEnvioLote"; }

  // The group written into the batch (1 table, 2 non-periodic, 3 periodic
  // events); Clear keeps it.
  int grupo() const { return grupo_; }
  void set_grupo(int grupo) { grupo_ = grupo; }

  const LoteEventos& lote() const { return lote_; }
  // The reading of the last answer.
  const RetEnvioLote& ret_envio_lote() const { return ret_envio_lote_; }

  // The record keeper of the submissions (null: none); it must outlive the
  // calls it is given to. Clear keeps it.
  void set_diario(DiarioEnvio* diario) { diario_ = diario; }

 protected:
  void DefinirServicoEAction() override;
  // DefinirDadosMsg identifies employer and transmitter, builds the batch
  // document and validates it. Raises EsocialException "Houve erro na
  // validação do Lote: " + the validator's text for an invalid document (when
  // schema errors are shown); a missing schema file raises from the validator.
  void DefinirDadosMsg() override;
  void MontarEnvelopeSoap() override;
  bool TratarResposta() override;
  void RegistrarEnvio() override {
    if (diario_ != nullptr) diario_->AntesDeTransmitir(*this);
  }
  void RegistrarResposta() override {
    if (diario_ != nullptr) diario_->AoReceberResposta(*this);
  }
  std::string MontarMsgErro(const std::exception& e) override;
  std::string MontarMsgLog() override;

 private:
  EventosDoLote eventos_;
  int grupo_ = 0;
  LoteEventos lote_;
  RetEnvioLote ret_envio_lote_;
  DiarioEnvio* diario_ = nullptr;
};

}  // namespace orvo
