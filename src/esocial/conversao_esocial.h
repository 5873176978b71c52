// The eSocial event types: their enumeration, the event-type table of the
// layout versions the engine sends (event code, element name, schema), the
// four event containers with their lists in walk order, and the detection of
// an event's type from its XML text. Constant data and pure functions only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/enum_names.h"

namespace orvo {

// An eSocial event type; the value of an "S-nnnn" type is nnnn.
enum class TipoEvento : int {
  teNaoIdentificado = -1,
  teErro = 0,
  teS1000 = 1000,
  teS1005 = 1005,
  teS1010 = 1010,
  teS1020 = 1020,
  teS1030 = 1030,
  teS1035 = 1035,
  teS1040 = 1040,
  teS1050 = 1050,
  teS1060 = 1060,
  teS1070 = 1070,
  teS1080 = 1080,
  teS1200 = 1200,
  teS1202 = 1202,
  teS1207 = 1207,
  teS1210 = 1210,
  teS1220 = 1220,
  teS1250 = 1250,
  teS1260 = 1260,
  teS1270 = 1270,
  teS1280 = 1280,
  teS1295 = 1295,
  teS1298 = 1298,
  teS1299 = 1299,
  teS1300 = 1300,
  teS2190 = 2190,
  teS2200 = 2200,
  teS2205 = 2205,
  teS2206 = 2206,
  teS2210 = 2210,
  teS2220 = 2220,
  teS2221 = 2221,
  teS2230 = 2230,
  teS2231 = 2231,
  teS2240 = 2240,
  teS2245 = 2245,
  teS2250 = 2250,
  teS2260 = 2260,
  teS2298 = 2298,
  teS2299 = 2299,
  teS2300 = 2300,
  teS2306 = 2306,
  teS2399 = 2399,
  teS2400 = 2400,
  teS2405 = 2405,
  teS2410 = 2410,
  teS2416 = 2416,
  teS2418 = 2418,
  teS2420 = 2420,
  teS2500 = 2500,
  teS2501 = 2501,
  teS2555 = 2555,
  teS3000 = 3000,
  teS3500 = 3500,
  // Totalizers and the closing event: returned by eSocial, never sent.
  teS5001 = 5001,
  teS5002 = 5002,
  teS5003 = 5003,
  teS5011 = 5011,
  teS5012 = 5012,
  teS5013 = 5013,
  teS5501 = 5501,
  teS5503 = 5503,
  teS8200 = 8200,
  teS8299 = 8299,
};

// eSocial layout versions. An event's layout is read from its namespace
// (VersaoDoEvento); the engine's own version is the one assumed for an event
// whose namespace names none.
enum class VersaoeSocial { ve02_05_00, veS01_00_00, veS01_01_00, veS01_02_00, veS01_03_00 };

// The layouts the event-type table holds rows of, oldest first.
inline constexpr VersaoeSocial kLeiautesConhecidos[] = {VersaoeSocial::veS01_02_00, VersaoeSocial::veS01_03_00};

// The XSD schema of an event type; its name is "sch" + the element name, and
// NomeSchema gives it from the same list.
// The list keeps its line breaks: the formatter lays a macro body out again
// on every pass, never the same way twice.
// clang-format off
#define ORVO_ESOCIAL_SCHEMAS(X) X(schErro) X(schevtInfoEmpregador) X(schevtTabEstab) \
  X(schevtTabRubrica) X(schevtTabLotacao) X(schevtTabProcesso) X(schevtRemun) X(schevtRmnRPPS) \
  X(schevtBenPrRP) X(schevtPgtos) X(schevtComProd) X(schevtContratAvNP) X(schevtInfoComplPer) \
  X(schevtReabreEvper) X(schevtFechaEvPer) X(schevtAdmPrelim) X(schevtAdmissao) \
  X(schevtAltCadastral) X(schevtAltContratual) X(schevtCAT) X(schevtMonit) X(schevtAfastTemp) \
  X(schevtCessao) X(schevtExpRisco) X(schevtReintegr) X(schevtDeslig) X(schevtTSVInicio) \
  X(schevtTSVAltContr) X(schevtTSVTermino) X(schevtCdBenefIn) X(schevtCdBenefAlt) X(schevtCdBenIn) \
  X(schevtCdBenAlt) X(schevtReativBen) X(schevtCdBenTerm) X(schevtProcTrab) X(schevtContProc) \
  X(schevtExclusao) X(schevtExcProcTrab) X(schevtBasesTrab) X(schevtIrrfBenef) X(schevtBasesFGTS) \
  X(schevtCS) X(schevtFGTS) X(schevtBaixa) X(schevtToxic) X(schevtIrrf) X(schevtTribProcTrab) \
  X(schevtFGTSProcTrab) X(schevtAnotJud) X(schevtConsolidContProc)
enum class EsocialSchema { ORVO_ESOCIAL_SCHEMAS(ORVO_ENUM_VALUE) };
// clang-format on

// One row of the event-type table.
struct RegistroTipoEvento {
  TipoEvento tipo_evento = TipoEvento::teErro;
  std::string_view tipo_evento_string;  // the event code, "S-2200"
  VersaoeSocial versao_esocial = VersaoeSocial::veS01_02_00;
  std::string_view versao;         // short version text, "vS1_02"
  std::string_view evento_string;  // the event's element name, "evtAdmissao"
  EsocialSchema schema = EsocialSchema::schErro;
};

// The event containers of the engine, in the order a piece is offered to them.
enum class ContainerEventos { Iniciais, Tabelas, NaoPeriodicos, Periodicos };
inline constexpr ContainerEventos kContainersEventos[] = {ContainerEventos::Iniciais, ContainerEventos::Tabelas,
                                                          ContainerEventos::NaoPeriodicos,
                                                          ContainerEventos::Periodicos};

// RegistrosTipoEvento returns every row of the table in table order.
std::span<const RegistroTipoEvento> RegistrosTipoEvento();

// Lookups: the first row whose column equals the value (texts compared
// case-sensitively) and whose layout version is `versao`; without one, a row
// with teErro, schErro and empty texts.
RegistroTipoEvento BuscarPorTipoEvento(TipoEvento tipo, VersaoeSocial versao);
RegistroTipoEvento BuscarPorEventoString(std::string_view evento_string, VersaoeSocial versao);
RegistroTipoEvento BuscarPorTipoEventoString(std::string_view codigo, VersaoeSocial versao);

// TipoEventoToStr gives the event code of any "S-nnnn" type ("S-1030"), and
// an empty text for teErro and teNaoIdentificado.
std::string TipoEventoToStr(TipoEvento tipo);

// NomeSchema gives the schema's name ("schevtAdmissao").
std::string_view NomeSchema(EsocialSchema schema);

// VersaoeSocialToStr gives the version text used in schema file names
// ("v_S_01_02_00").
std::string_view VersaoeSocialToStr(VersaoeSocial versao);

// VersaoDoLeiaute gives the version whose text (VersaoeSocialToStr) is
// `texto`, if any.
std::optional<VersaoeSocial> VersaoDoLeiaute(std::string_view texto);

// LeiauteDoEvento reads the layout version text from the event's namespace,
// http://www.esocial.gov.br/schema/evt/<element>/<version> (the first such
// namespace in the text): "v_S_01_03_00". Empty when the text has none, or
// when the version is not made of letters, digits and "_" only (so it can
// name a file or folder).
std::string LeiauteDoEvento(std::string_view xml);

// VersaoDoEvento is the version of LeiauteDoEvento when the table knows it,
// else `padrao`.
VersaoeSocial VersaoDoEvento(std::string_view xml, VersaoeSocial padrao);

// NomeArquivoSchema gives the schema's file name without its extension:
// the name after "sch", a hyphen and the version ("evtAdmissao-v_S_01_02_00").
std::string NomeArquivoSchema(EsocialSchema schema, VersaoeSocial versao);
std::string NomeArquivoSchema(EsocialSchema schema, std::string_view versao);

// NomeEventoSchema is the schema's name after "sch" ("evtAdmissao"): the
// file name of the schema in a layout's package as eSocial publishes it
// (compared without regard to case).
std::string_view NomeEventoSchema(EsocialSchema schema);

// ListasDoContainer gives the event types of a container's lists, in the
// order they are walked (saved to files, packed into a batch).
std::span<const TipoEvento> ListasDoContainer(ContainerEventos container);

// ContainerDoTipo gives the container holding lists of `tipo`, if any.
std::optional<ContainerEventos> ContainerDoTipo(TipoEvento tipo);

// DetectarTipoEvento recognises an event's type from its XML text: the
// element name is the text between the last "<" and the last Id=" marker
// (before the last "<Signature " when the text has one), looked up in the
// table for the event's own layout (VersaoDoEvento with `versao` as the
// default). No marker or no name gives teNaoIdentificado; a name
// absent from the table gives teErro. So the Id attribute has to be the
// first attribute of the event element.
TipoEvento DetectarTipoEvento(std::string_view xml, VersaoeSocial versao);

}  // namespace orvo
