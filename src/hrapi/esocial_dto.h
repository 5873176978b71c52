// The batch records exchanged with the HR back-end. Members are declared in
// wire order; VisitFields hands each one, with its wire name, to a visitor
// (the XData JSON writer and reader), so the order lives in one place.
//
// Lists hold raw pointers and never own their items: records read from a
// response belong to the XDataClient that read them; records a caller creates
// and adds to a list are the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hrapi/esocial_enums.h"
#include "hrapi/xdata_object.h"
#include "platform/date_time.h"
#include "platform/nullable.h"

namespace orvo {

// An event-level occurrence.
struct EsocialEventoOcorrenciaDTO final : XDataObject {
  // Static, so the name can be had from the type alone; the override below gives the same text
  // through an XDataObject reference. It cannot be derived from the C++ name, which lacks the
  // leading "T" and sits in another namespace.
  static constexpr std::string_view kQualifiedName = "Esocial.Entidades.DTO.TEsocialEventoOcorrenciaDTO";
  std::string_view QualifiedName() const override { return kQualifiedName; }

  std::string id;
  // A one-byte integer, usually an alias of unsigned char: a visitor that streams it would print a
  // character, and an int& parameter cannot bind to it, so it needs handling of its own.
  std::uint8_t tipo = 0;
  int codigo = 0;
  std::string descricao;
  std::string localizacao;

  // Self is deduced as const or non-const, so the same list serves a visitor that only reads the
  // members and one that assigns to them. The visitor is called with several member types and must
  // accept each of them.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor&& v) {
    v("Id", self.id);
    v("Tipo", self.tipo);
    v("Codigo", self.codigo);
    v("Descricao", self.descricao);
    v("Localizacao", self.localizacao);
  }
};

// A batch-level occurrence.
struct EsocialLoteOcorrenciaDTO final : XDataObject {
  static constexpr std::string_view kQualifiedName = "Esocial.Entidades.DTO.TEsocialLoteOcorrenciaDTO";
  std::string_view QualifiedName() const override { return kQualifiedName; }

  std::string id;
  // Has no null state, so a record left unfilled hands 0 to the visitor as if it were a date.
  DateTime data_hora = 0;
  // Starts as a transmission; code that records another kind of sending must set it.
  EnumEventoLoteTipo tipo_envio = EnumEventoLoteTipo::LoteTRANSMISSAO;
  int codigo_resposta = 0;
  std::string descricao;
  // Nullable keeps an absent text apart from an empty one, which the plain strings above cannot
  // do.
  Nullable<std::string> xml;

  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor&& v) {
    v("Id", self.id);
    v("DataHora", self.data_hora);
    v("TipoEnvio", self.tipo_envio);
    v("CodigoResposta", self.codigo_resposta);
    v("Descricao", self.descricao);
    v("Xml", self.xml);
  }
};

// One event of a batch.
struct EventosPendentesXmlDTO final : XDataObject {
  static constexpr std::string_view kQualifiedName = "Esocial.Entidades.DTO.TEventosPendentesXmlDTO";
  std::string_view QualifiedName() const override { return kQualifiedName; }

  std::string id;
  // The enums that are not Nullable start at a real enumerator, so a value that was not filled in
  // looks the same as one chosen on purpose.
  EnumChaveEvento chave = EnumChaveEvento::evtAdmissao;
  EnumTipoEvento tipo_evento = EnumTipoEvento::evtTabela;
  std::string codigo_evento;
  DateTime data_hora = 0;
  Nullable<EnumTipoOperacaoEvento> tipo_operacao;
  Nullable<std::string> validade_inicio;
  Nullable<std::string> validade_fim;
  std::string versao_app;
  EnumEventoStatus status = EnumEventoStatus::PENDENTE;
  Nullable<std::string> xml;
  Nullable<std::string> xml_retorno_consulta;
  Nullable<std::string> resultado_processamento;
  Nullable<std::string> numero_recibo;
  Nullable<std::string> hash_recibo;
  // Destroying or clearing the vector frees no occurrence. The items must stay alive for as long
  // as the record may be visited.
  std::vector<EsocialEventoOcorrenciaDTO*> ocorrencias;
  DateTime created_at = 0;
  // Uses the batch's status type, not the event's as in status above. Nothing here keeps it in
  // step with the status of the batch that lists the event.
  EnumEventoLoteStatus status_lote = EnumEventoLoteStatus::PENDENTE;

  // A new member needs its own call here, placed where it belongs on the wire; without one it
  // compiles but no visitor sees it.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor&& v) {
    v("Id", self.id);
    v("Chave", self.chave);
    v("TipoEvento", self.tipo_evento);
    v("CodigoEvento", self.codigo_evento);
    v("DataHora", self.data_hora);
    v("TipoOperacao", self.tipo_operacao);
    v("ValidadeInicio", self.validade_inicio);
    v("ValidadeFim", self.validade_fim);
    v("VersaoApp", self.versao_app);
    v("Status", self.status);
    v("Xml", self.xml);
    v("XmlRetornoConsulta", self.xml_retorno_consulta);
    v("ResultadoProcessamento", self.resultado_processamento);
    v("NumeroRecibo", self.numero_recibo);
    v("HashRecibo", self.hash_recibo);
    v("Ocorrencias", self.ocorrencias);
    v("CreatedAt", self.created_at);
    v("StatusLote", self.status_lote);
  }
};

// A batch of events.
struct EsocialLoteXmlDTO final : XDataObject {
  static constexpr std::string_view kQualifiedName = "Esocial.Entidades.DTO.TEsocialLoteXmlDTO";
  std::string_view QualifiedName() const override { return kQualifiedName; }

  std::string id;
  // Visiting a batch reaches events through this list, and each event reaches its own occurrences,
  // so the records form three levels. The batch-level occurrences are a separate list of another
  // type.
  std::vector<EventosPendentesXmlDTO*> eventos_pendentes_xml_dto;
  std::string numero_protocolo;
  EnumEventoLoteStatus status = EnumEventoLoteStatus::PENDENTE;
  // Null means no code is present, which differs from a code of 0. The occurrence record's field
  // of the same name is a plain int and cannot tell the two apart.
  Nullable<int> codigo_resposta;
  Nullable<std::string> descricao;
  Nullable<DateTime> tempo_estimado_conclusao;
  std::vector<EsocialLoteOcorrenciaDTO*> ocorrencias;
  bool consulting = false;
  // A plain string, unlike the event's xml: a batch without a text hands over an empty string, not
  // a null.
  std::string xml;
  Nullable<std::string> xml_retorno_consulta;
  std::string empresa_rh_id;
  std::string empregador_cti_id;

  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor&& v) {
    v("Id", self.id);
    v("EventosPendentesXmlDTO", self.eventos_pendentes_xml_dto);
    v("NumeroProtocolo", self.numero_protocolo);
    v("Status", self.status);
    v("CodigoResposta", self.codigo_resposta);
    v("Descricao", self.descricao);
    v("TempoEstimadoConclusao", self.tempo_estimado_conclusao);
    v("Ocorrencias", self.ocorrencias);
    v("Consulting", self.consulting);
    v("Xml", self.xml);
    v("XmlRetornoConsulta", self.xml_retorno_consulta);
    v("EmpresaRhId", self.empresa_rh_id);
    // The capitals in "CTI" do not follow from the member name, while "Rh" in the line above is
    // mixed case. Wire names are therefore spelled out by hand and must not be generated from the
    // members.
    v("EmpregadorCTIId", self.empregador_cti_id);
  }
};

}  // namespace orvo
