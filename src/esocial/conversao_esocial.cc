/*
 * Maps eSocial event types to their codes, XML element names, schemas and containers, and
 * recognises the type of an event from its XML text. One constant table serves the three lookups,
 * which share a single linear search and report a miss as a teErro row instead of raising.
 * DetectarTipoEvento cuts the element name out of the text and hands it to the lookup by element
 * name. The container lists are separate from that table, so a type may appear in one and not the
 * other. Everything here is constant data, with no shared mutable state.
 */
#include "esocial/conversao_esocial.h"

#include <array>

#include "util/text_util.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

using enum TipoEvento;
using enum EsocialSchema;

// Every row carries this version, so a lookup for another version misses even when the event type
// is listed.
constexpr VersaoeSocial kS12 = VersaoeSocial::veS01_02_00;

// Rows of layout S-1.2; the engine consults no other version.
constexpr RegistroTipoEvento kRegistros[] = {
    {teS1000, "S-1000", kS12, "vS1_02", "evtInfoEmpregador", schevtInfoEmpregador},
    {teS1005, "S-1005", kS12, "vS1_02", "evtTabEstab", schevtTabEstab},
    {teS1010, "S-1010", kS12, "vS1_02", "evtTabRubrica", schevtTabRubrica},
    {teS1020, "S-1020", kS12, "vS1_02", "evtTabLotacao", schevtTabLotacao},
    {teS1070, "S-1070", kS12, "vS1_02", "evtTabProcesso", schevtTabProcesso},
    {teS1200, "S-1200", kS12, "vS1_02", "evtRemun", schevtRemun},
    {teS1202, "S-1202", kS12, "vS1_02", "evtRmnRPPS", schevtRmnRPPS},
    {teS1207, "S-1207", kS12, "vS1_02", "evtBenPrRP", schevtBenPrRP},
    {teS1210, "S-1210", kS12, "vS1_02", "evtPgtos", schevtPgtos},
    {teS1260, "S-1260", kS12, "vS1_02", "evtComProd", schevtComProd},
    {teS1270, "S-1270", kS12, "vS1_02", "evtContratAvNP", schevtContratAvNP},
    {teS1280, "S-1280", kS12, "vS1_02", "evtInfoComplPer", schevtInfoComplPer},
    {teS1298, "S-1298", kS12, "vS1_02", "evtReabreEvPer", schevtReabreEvper},
    {teS1299, "S-1299", kS12, "vS1_02", "evtFechaEvPer", schevtFechaEvPer},
    {teS2190, "S-2190", kS12, "vS1_02", "evtAdmPrelim", schevtAdmPrelim},
    {teS2200, "S-2200", kS12, "vS1_02", "evtAdmissao", schevtAdmissao},
    {teS2205, "S-2205", kS12, "vS1_02", "evtAltCadastral", schevtAltCadastral},
    {teS2206, "S-2206", kS12, "vS1_02", "evtAltContratual", schevtAltContratual},
    {teS2210, "S-2210", kS12, "vS1_02", "evtCAT", schevtCAT},
    {teS2220, "S-2220", kS12, "vS1_02", "evtMonit", schevtMonit},
    {teS2230, "S-2230", kS12, "vS1_02", "evtAfastTemp", schevtAfastTemp},
    {teS2231, "S-2231", kS12, "vS1_02", "evtCessao", schevtCessao},
    {teS2240, "S-2240", kS12, "vS1_02", "evtExpRisco", schevtExpRisco},
    {teS2298, "S-2298", kS12, "vS1_02", "evtReintegr", schevtReintegr},
    {teS2299, "S-2299", kS12, "vS1_02", "evtDeslig", schevtDeslig},
    {teS2300, "S-2300", kS12, "vS1_02", "evtTSVInicio", schevtTSVInicio},
    {teS2306, "S-2306", kS12, "vS1_02", "evtTSVAltContr", schevtTSVAltContr},
    {teS2399, "S-2399", kS12, "vS1_02", "evtTSVTermino", schevtTSVTermino},
    {teS2400, "S-2400", kS12, "vS1_02", "evtCdBenefIn", schevtCdBenefIn},
    {teS2405, "S-2405", kS12, "vS1_02", "evtCdBenefAlt", schevtCdBenefAlt},
    {teS2410, "S-2410", kS12, "vS1_02", "evtCdBenIn", schevtCdBenIn},
    {teS2416, "S-2416", kS12, "vS1_02", "evtCdBenAlt", schevtCdBenAlt},
    {teS2418, "S-2418", kS12, "vS1_02", "evtReativBen", schevtReativBen},
    {teS2420, "S-2420", kS12, "vS1_02", "evtCdBenTerm", schevtCdBenTerm},
    {teS2500, "S-2500", kS12, "vS1_02", "evtProcTrab", schevtProcTrab},
    {teS2501, "S-2501", kS12, "vS1_02", "evtContProc", schevtContProc},
    {teS3000, "S-3000", kS12, "vS1_02", "evtExclusao", schevtExclusao},
    {teS3500, "S-3500", kS12, "vS1_02", "evtExcProcTrab", schevtExcProcTrab},
    {teS5001, "S-5001", kS12, "vS1_02", "evtBasesTrab", schevtBasesTrab},
    {teS5002, "S-5002", kS12, "vS1_02", "evtIrrfBenef", schevtIrrfBenef},
    {teS5003, "S-5003", kS12, "vS1_02", "evtBasesFGTS", schevtBasesFGTS},
    {teS5011, "S-5011", kS12, "vS1_02", "evtCS", schevtCS},
    {teS5013, "S-5013", kS12, "vS1_02", "evtFGTS", schevtFGTS},
    {teS8299, "S-8299", kS12, "vS1_02", "evtBaixa", schevtBaixa},
};

// NomeSchema indexes this array by the enumerator's value, so names must stay in enumerator order,
// starting at zero without gaps.
constexpr auto kNomesSchema = std::to_array<std::string_view>({ORVO_ESOCIAL_SCHEMAS(ORVO_ENUM_NAME)});

constexpr TipoEvento kIniciais[] = {teS1000, teS1005};
// The container lists also name types without a row in kRegistros, such as teS1030 here.
// ContainerDoTipo finds their container, while BuscarPorTipoEvento returns teErro for them.
constexpr TipoEvento kTabelas[] = {teS1010, teS1020, teS1030, teS1035, teS1040,
                                   teS1050, teS1060, teS1070, teS1080};
// teS5001 to teS5013 and teS8299 have table rows but stand in no container list, so
// ContainerDoTipo returns nullopt for them.
constexpr TipoEvento kNaoPeriodicos[] = {
    teS2190, teS2200, teS2205, teS2206, teS2210, teS2220, teS2221, teS2230, teS2231, teS2240,
    teS2245, teS2250, teS2260, teS2298, teS2299, teS2300, teS2306, teS2399, teS2400, teS2405,
    teS2410, teS2416, teS2418, teS2420, teS2500, teS2501, teS3000, teS3500};
constexpr TipoEvento kPeriodicos[] = {teS1200, teS1202, teS1207, teS1210, teS1220, teS1250, teS1260,
                                      teS1270, teS1280, teS1295, teS1298, teS1299, teS1300};

// Returns a copy of the first row that has the version and satisfies pred, so keys must be unique
// within a version. A miss returns teErro and schErro with empty texts and the requested version;
// callers test tipo_evento to tell it apart.
template <class Pred>
RegistroTipoEvento Buscar(VersaoeSocial versao, Pred pred) {
  for (const RegistroTipoEvento& r : kRegistros) {
    if (r.versao_esocial == versao && pred(r)) return r;
  }
  return RegistroTipoEvento{teErro, {}, versao, {}, {}, schErro};
}

}  // namespace

// The span views static data, so it stays valid for the whole run.
std::span<const RegistroTipoEvento> RegistrosTipoEvento() { return kRegistros; }

RegistroTipoEvento BuscarPorTipoEvento(TipoEvento tipo, VersaoeSocial versao) {
  return Buscar(versao, [&](const RegistroTipoEvento& r) { return r.tipo_evento == tipo; });
}

// The match is exact and case-sensitive: evtRemun finds S-1200, evtremun gives teErro.
RegistroTipoEvento BuscarPorEventoString(std::string_view evento_string, VersaoeSocial versao) {
  return Buscar(versao, [&](const RegistroTipoEvento& r) { return r.evento_string == evento_string; });
}

RegistroTipoEvento BuscarPorTipoEventoString(std::string_view codigo, VersaoeSocial versao) {
  return Buscar(versao, [&](const RegistroTipoEvento& r) { return r.tipo_evento_string == codigo; });
}

// The code is built from the enumerator's number, not from the table, so it also works for types
// without a row. A value of 1200 gives S-1200; zero or a negative value gives an empty string.
std::string TipoEventoToStr(TipoEvento tipo) {
  const int numero = static_cast<int>(tipo);
  return numero > 0 ? "S-" + std::to_string(numero) : std::string();
}

std::string_view NomeSchema(EsocialSchema schema) {
  const auto i = static_cast<std::size_t>(schema);
  // A negative value turns into a huge index through the unsigned cast, so this one comparison
  // sends values out of range on either side to the first name.
  return i < kNomesSchema.size() ? kNomesSchema[i] : kNomesSchema[0];
}

// Drops the three-letter sch prefix and appends the version: the name schevtRemun with veS01_02_00
// gives evtRemun-v_S_01_02_00. The caller adds the folder and .xsd. The name comes from the schema
// and not from the element, and the two can differ in case, as in evtReabreEvPer and
// schevtReabreEvper, which matters on case-sensitive file systems.
std::string NomeArquivoSchema(EsocialSchema schema, VersaoeSocial versao) {
  return std::string(NomeSchema(schema).substr(3)) + "-" + std::string(VersaoeSocialToStr(versao));
}

std::string_view VersaoeSocialToStr(VersaoeSocial versao) {
  switch (versao) {
    case VersaoeSocial::ve02_05_00:
      return "v02_05_00";
    case VersaoeSocial::veS01_00_00:
      return "v_S_01_00_00";
    case VersaoeSocial::veS01_01_00:
      return "v_S_01_01_00";
    case VersaoeSocial::veS01_02_00:
      return "v_S_01_02_00";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new version is not handled.
  return {};
}

std::span<const TipoEvento> ListasDoContainer(ContainerEventos container) {
  switch (container) {
    case ContainerEventos::Iniciais:
      return kIniciais;
    case ContainerEventos::Tabelas:
      return kTabelas;
    case ContainerEventos::NaoPeriodicos:
      return kNaoPeriodicos;
    case ContainerEventos::Periodicos:
      return kPeriodicos;
  }
  return {};
}

// The lists share no type, so the order in which containers are searched does not affect the
// result. A type added to two lists would go to whichever container comes first.
std::optional<ContainerEventos> ContainerDoTipo(TipoEvento tipo) {
  for (ContainerEventos container : kContainersEventos) {
    for (TipoEvento t : ListasDoContainer(container)) {
      if (t == tipo) return container;
    }
  }
  return std::nullopt;
}

// Finds the element that carries the last Id attribute and looks its name up. In
// <eSocial><evtRemun Id="ID1">, the text before the mark ends in <evtRemun, the last < starts the
// name, and evtRemun gives teS1200. teNaoIdentificado means no name could be cut out; teErro means
// a name was found but has no row for this version.
TipoEvento DetectarTipoEvento(std::string_view xml, VersaoeSocial versao) {
  constexpr std::string_view kMarca = "Id=\"";
  std::string_view texto = xml;
  // The signature follows the event and may hold Id attributes of its own, which the search for
  // the last mark would otherwise pick up. Unsigned text is searched whole.
  if (const std::size_t assinatura = PosLast("<Signature ", xml); assinatura != std::string_view::npos) {
    texto = xml.substr(0, assinatura);
  }
  const std::size_t marca = PosLast(kMarca, texto);
  if (marca == std::string_view::npos) return teNaoIdentificado;
  const std::string_view antes = texto.substr(0, marca);
  const std::size_t menor = antes.rfind('<');
  if (menor == std::string_view::npos) return teNaoIdentificado;
  // Takes everything between < and the mark, so Id must be the element's first attribute. With
  // another attribute before it, the name would include that attribute and the lookup would give
  // teErro.
  const std::string_view nome = TrimBlanks(antes.substr(menor + 1));
  if (nome.empty()) return teNaoIdentificado;
  return BuscarPorEventoString(nome, versao).tipo_evento;
}

}  // namespace orvo
