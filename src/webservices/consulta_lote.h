// Batch query: the consultaLoteEventos request for a reception protocol, sent
// to the ConsultarLoteEventos service, and the retornoProcessamentoLoteEventos
// answer read into plain records (batch status, per-event processing result,
// receipt with its contract data, totalizer documents). The totalizers are
// also written as files beside the request and answer files.
//
// ConsultaLote belongs to its engine (which must outlive it) and is reused for
// every query; its records are replaced by every Clear. One thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "webservices/envio_lote.h"
#include "webservices/esocial_web_service.h"
#include "webservices/tipo_ambiente.h"

namespace orvo {

// Codes of the contract data, each read from its text without regard to
// case; a text not listed gives the first value unless said otherwise.
enum class TpTpRegJor { rjSubmetidoHorarioTrabalho, rjAtividadeExterna, rjFuncoesGerencia, rjTeletrabalho };  // "1"-"4"
enum class TpUndSalFixo {
  sfPorHora,
  sfPorDia,
  sfPorSemana,
  sfPorQuinzena,
  sfPorMes,
  sfPorTarefa,
  sfNaoaplicavel
};                                                                                              // "1"-"7"
enum class TpTpContr { PrazoIndeterminado, PrazoDeterminado, PrazoDeterminadoVincOcDeUmFato };  // "1"-"3"
enum class TpSimNao { tpSim, tpNao };  // "S", "N"; an empty text gives tpNao
// "1"-"7" for the first seven, "9" for tjDemaisTiposJornada.
enum class TpTpJornada {
  tjCodigo1,
  tjCodigo2,
  tjCodigo3,
  tjCodigo4,
  tjCodigo5,
  tjCodigo6,
  tjCodigo7,
  tjDemaisTiposJornada,
};
// "0" tpNaoeTempoParcial, "1"-"3" the three partial-time limits, an empty
// text tpNenhum.
enum class TpTmpParc { tpNaoeTempoParcial, tpLimitado25Horas, tpLimitado30Horas, tpLimitado26Horas, tpNenhum };
enum class TpTpDia {  // "1"-"8"
  diSegundaFeira,
  diTercaFeira,
  diQuartaFeira,
  diQuintaFeira,
  diSextaFeira,
  diSabado,
  diDomingo,
  diDiaVariavel,
};

TpTpRegJor StrToTpRegJor(std::string_view texto);
TpUndSalFixo StrToTpUndSalFixo(std::string_view texto);
TpTpContr StrToTpContr(std::string_view texto);
TpSimNao StrToSimNao(std::string_view texto);
TpTpJornada StrToTpJornada(std::string_view texto);
TpTmpParc StrToTpTmpParc(std::string_view texto);
TpTpDia StrToTpDia(std::string_view texto);

// The contract data the receipt of an admission carries.
struct Contrato {
  Inscricao ide_empregador;
  struct {
    std::string cpf_trab, nis_trab, nm_trab;
  } trabalhador;
  struct {
    std::string info_cota;
  } info_deficiencia;
  struct {
    std::string matricula;
  } vinculo;
  struct {
    DateTime dt_adm = 0;
    TpTpRegJor tp_reg_jor = TpTpRegJor::rjSubmetidoHorarioTrabalho;
    int dt_base = 0;
    std::string cnpj_sind_categ_prof;
  } info_celetista;
  struct {
    DateTime dt_posse = 0;
    DateTime dt_exercicio = 0;
  } info_estatutario;
  struct {
    struct {
      std::string cod_cargo, nm_cargo, cod_cbo;
    } cargo;
    struct {
      std::string cod_funcao, nm_funcao, cod_cbo;
    } funcao;
    std::string cod_categ;
  } info_contrato;
  struct {
    double vr_sal_fx = 0;
    TpUndSalFixo und_sal_fixo = TpUndSalFixo::sfPorHora;
    std::string dsc_sal_var;
  } remuneracao;
  struct {
    TpTpContr tp_contr = TpTpContr::PrazoIndeterminado;
    DateTime dt_term = 0;
    TpSimNao clau_assec = TpSimNao::tpSim;
    std::string obj_det;  // not read
  } duracao;
  struct {
    TpInsc tp_insc = TpInsc::tiCNPJ;
    std::string nr_insc, cnae;
  } local_trab_geral;
  struct HorarioIntervalo {
    int dur_interv = 0;
    std::string ini_interv, term_interv;
  };
  struct Horario {
    TpTpDia dia = TpTpDia::diSegundaFeira;
    std::string cod_hor_contrat, hr_entr, hr_saida;
    int dur_jornada = 0;
    std::string per_hor_flexivel;
    std::vector<HorarioIntervalo> horario_intervalo;
  };
  struct {
    int qtd_hrs_sem = 0;
    TpTpJornada tp_jornada = TpTpJornada::tjCodigo1;
    std::string dsc_tp_jorn;
    TpTmpParc tmp_parc = TpTmpParc::tpNaoeTempoParcial;
    std::vector<Horario> horario;
  } hor_contratual;
};

struct Recepcao {
  TipoAmbiente tp_amb = TipoAmbiente::taProducao;
  DateTime dh_recepcao = 0;
  std::string versao_aplic_recepcao;
  std::string protocolo;
};

struct Processamento {
  int cd_resposta = 0;
  std::string desc_resposta;
  std::string versao_aplic_proc_lote;
  DateTime dh_processamento = 0;  // as written, without zone conversion
  std::vector<Ocorrencia> ocorrencias;
};

struct Recibo {
  std::string nr_recibo;
  std::string hash;
  Contrato contrato;
};

// A totalizer document returned with an event: its type ("S5002") and the
// text inside its tot element, kept as sent.
struct TotItem {
  std::string tipo;
  std::string xml;
};

// One event of the answer.
struct RetEventosCollectionItem {
  std::string id;  // the Id attribute as written, "ID" included
  // The evento element as written, with the namespace declarations it takes
  // from around it; empty when the answer was not well-formed XML.
  std::string xml;
  bool evt_dupl = false;
  Inscricao ide_empregador;
  Recepcao recepcao;
  Processamento processamento;
  Recibo recibo;
  std::vector<TotItem> tot;
};

struct DadosProcLote {
  std::string versao_aplic_proc_lote;
};

struct RetConsultaLote {
  Inscricao ide_empregador;
  Inscricao ide_transmissor;
  StatusRetorno status;
  DadosRecepcaoLote dados_rec_lote;
  DadosProcLote dados_proc_lote;
  std::vector<RetEventosCollectionItem> ret_eventos;  // in document order
};

// LerRetConsultaLote reads a retornoProcessamentoLoteEventos document into
// `ret`. Absent groups and fields keep their initial values; repeated
// elements are read until one is absent. False when the document has no
// retornoProcessamentoLoteEventos or a field cannot be read (what was read
// before stays, so an event whose evtDupl is not a boolean ends the reading
// with the events before it); never raises. A well-formed document is read as
// XML (ArvoreXml), in one pass over its events; any other text is read by the
// positional Leitor after its entities are decoded. The published contract
// names two fields of the receipt's contract otherwise: funcao's name is
// dscFuncao and the clause of duracao clauAsseg, each read when nmFuncao or
// clauAssec is absent.
bool LerRetConsultaLote(const std::string& texto, RetConsultaLote& ret);

// NomeArquivoSeguro returns `nome` with every character other than an ASCII
// letter, a digit, ".", "-" or "_" replaced by "_", so a name made from an
// answer or a message stays a plain file name in the files folder.
std::string NomeArquivoSeguro(std::string_view nome);

// TipoTotalizador tells whether `tipo` names a totalizer ("S5002", "S-5002"),
// the only types whose files are saved under a name built from the answer.
bool TipoTotalizador(std::string_view tipo);

class ConsultaLote : public EsocialWebService {
 public:
  explicit ConsultaLote(DocEngine& owner);

  void Clear() override;
  std::string NomeClasse() const override { return "TConsultaLote"; }

  // The protocol to query; Clear keeps it.
  const std::string& protocolo() const { return protocolo_; }
  void set_protocolo(std::string protocolo) { protocolo_ = std::move(protocolo); }

  // The reading of the last answer.
  const RetConsultaLote& ret_consulta_lote() const { return ret_consulta_lote_; }

 protected:
  void DefinirServicoEAction() override;
  // DefinirDadosMsg builds the consultaLoteEventos document with the protocol
  // XML-escaped.
  void DefinirDadosMsg() override;
  void MontarEnvelopeSoap() override;
  // TratarResposta extracts ConsultarLoteEventosResult, reads it, and writes
  // every non-empty totalizer as <event Id>-<tipo>.xml (made safe with
  // NomeArquivoSeguro) when files are saved. An answer without the result or
  // that cannot be read is no error: the records stay as far as they were
  // read.
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  // PrefixoArquivo is the protocol made safe with NomeArquivoSeguro, or, when
  // the protocol is empty, the local time as yyyymmddhhnnss (one stamp for
  // the request and the answer of a call).
  std::string PrefixoArquivo() override;

 private:
  std::string protocolo_;
  RetConsultaLote ret_consulta_lote_;
};

}  // namespace orvo
