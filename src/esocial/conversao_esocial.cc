#include "esocial/conversao_esocial.h"

#include <algorithm>
#include <array>

#include "util/text_util.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

using enum TipoEvento;
using enum EsocialSchema;

constexpr VersaoeSocial kS12 = VersaoeSocial::veS01_02_00;
constexpr VersaoeSocial kS13 = VersaoeSocial::veS01_03_00;

// The rows of one layout: every event type its published package has a
// schema for. S-1.3 adds S-2555 to S-1.2's types.
#define ORVO_ESOCIAL_LINHAS(V, VT)                                                                                  \
  {teS1000, "S-1000", V, VT, "evtInfoEmpregador", schevtInfoEmpregador},                                            \
      {teS1005, "S-1005", V, VT, "evtTabEstab", schevtTabEstab},                                                    \
      {teS1010, "S-1010", V, VT, "evtTabRubrica", schevtTabRubrica},                                                \
      {teS1020, "S-1020", V, VT, "evtTabLotacao", schevtTabLotacao},                                                \
      {teS1070, "S-1070", V, VT, "evtTabProcesso", schevtTabProcesso},                                              \
      {teS1200, "S-1200", V, VT, "evtRemun", schevtRemun}, {teS1202, "S-1202", V, VT, "evtRmnRPPS", schevtRmnRPPS}, \
      {teS1207, "S-1207", V, VT, "evtBenPrRP", schevtBenPrRP}, {teS1210, "S-1210", V, VT, "evtPgtos", schevtPgtos}, \
      {teS1260, "S-1260", V, VT, "evtComProd", schevtComProd},                                                      \
      {teS1270, "S-1270", V, VT, "evtContratAvNP", schevtContratAvNP},                                              \
      {teS1280, "S-1280", V, VT, "evtInfoComplPer", schevtInfoComplPer},                                            \
      {teS1298, "S-1298", V, VT, "evtReabreEvPer", schevtReabreEvper},                                              \
      {teS1299, "S-1299", V, VT, "evtFechaEvPer", schevtFechaEvPer},                                                \
      {teS2190, "S-2190", V, VT, "evtAdmPrelim", schevtAdmPrelim},                                                  \
      {teS2200, "S-2200", V, VT, "evtAdmissao", schevtAdmissao},                                                    \
      {teS2205, "S-2205", V, VT, "evtAltCadastral", schevtAltCadastral},                                            \
      {teS2206, "S-2206", V, VT, "evtAltContratual", schevtAltContratual},                                          \
      {teS2210, "S-2210", V, VT, "evtCAT", schevtCAT}, {teS2220, "S-2220", V, VT, "evtMonit", schevtMonit},         \
      {teS2221, "S-2221", V, VT, "evtToxic", schevtToxic},                                                          \
      {teS2230, "S-2230", V, VT, "evtAfastTemp", schevtAfastTemp},                                                  \
      {teS2231, "S-2231", V, VT, "evtCessao", schevtCessao},                                                        \
      {teS2240, "S-2240", V, VT, "evtExpRisco", schevtExpRisco},                                                    \
      {teS2298, "S-2298", V, VT, "evtReintegr", schevtReintegr},                                                    \
      {teS2299, "S-2299", V, VT, "evtDeslig", schevtDeslig},                                                        \
      {teS2300, "S-2300", V, VT, "evtTSVInicio", schevtTSVInicio},                                                  \
      {teS2306, "S-2306", V, VT, "evtTSVAltContr", schevtTSVAltContr},                                              \
      {teS2399, "S-2399", V, VT, "evtTSVTermino", schevtTSVTermino},                                                \
      {teS2400, "S-2400", V, VT, "evtCdBenefIn", schevtCdBenefIn},                                                  \
      {teS2405, "S-2405", V, VT, "evtCdBenefAlt", schevtCdBenefAlt},                                                \
      {teS2410, "S-2410", V, VT, "evtCdBenIn", schevtCdBenIn},                                                      \
      {teS2416, "S-2416", V, VT, "evtCdBenAlt", schevtCdBenAlt},                                                    \
      {teS2418, "S-2418", V, VT, "evtReativBen", schevtReativBen},                                                  \
      {teS2420, "S-2420", V, VT, "evtCdBenTerm", schevtCdBenTerm},                                                  \
      {teS2500, "S-2500", V, VT, "evtProcTrab", schevtProcTrab},                                                    \
      {teS2501, "S-2501", V, VT, "evtContProc", schevtContProc},                                                    \
      {teS3000, "S-3000", V, VT, "evtExclusao", schevtExclusao},                                                    \
      {teS3500, "S-3500", V, VT, "evtExcProcTrab", schevtExcProcTrab},                                              \
      {teS5001, "S-5001", V, VT, "evtBasesTrab", schevtBasesTrab},                                                  \
      {teS5002, "S-5002", V, VT, "evtIrrfBenef", schevtIrrfBenef},                                                  \
      {teS5003, "S-5003", V, VT, "evtBasesFGTS", schevtBasesFGTS}, {teS5011, "S-5011", V, VT, "evtCS", schevtCS},   \
      {teS5012, "S-5012", V, VT, "evtIrrf", schevtIrrf}, {teS5013, "S-5013", V, VT, "evtFGTS", schevtFGTS},         \
      {teS5501, "S-5501", V, VT, "evtTribProcTrab", schevtTribProcTrab},                                            \
      {teS5503, "S-5503", V, VT, "evtFGTSProcTrab", schevtFGTSProcTrab},                                            \
      {teS8200, "S-8200", V, VT, "evtAnotJud", schevtAnotJud}, {                                                    \
    teS8299, "S-8299", V, VT, "evtBaixa", schevtBaixa                                                               \
  }

constexpr RegistroTipoEvento kRegistros[] = {
    ORVO_ESOCIAL_LINHAS(kS12, "vS1_02"),
    ORVO_ESOCIAL_LINHAS(kS13, "vS1_03"),
    {teS2555, "S-2555", kS13, "vS1_03", "evtConsolidContProc", schevtConsolidContProc},
};
#undef ORVO_ESOCIAL_LINHAS

// NomeSchema indexes this array by the enumerator's value, so names must stay in enumerator order,
// starting at zero without gaps.
constexpr auto kNomesSchema = std::to_array<std::string_view>({ORVO_ESOCIAL_SCHEMAS(ORVO_ENUM_NAME)});

constexpr TipoEvento kIniciais[] = {teS1000, teS1005};
constexpr TipoEvento kTabelas[] = {teS1010, teS1020, teS1030, teS1035, teS1040, teS1050, teS1060, teS1070, teS1080};
constexpr TipoEvento kNaoPeriodicos[] = {teS2190, teS2200, teS2205, teS2206, teS2210, teS2220, teS2221, teS2230,
                                         teS2231, teS2240, teS2245, teS2250, teS2260, teS2298, teS2299, teS2300,
                                         teS2306, teS2399, teS2400, teS2405, teS2410, teS2416, teS2418, teS2420,
                                         teS2500, teS2501, teS2555, teS3000, teS3500};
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

std::string_view NomeEventoSchema(EsocialSchema schema) { return NomeSchema(schema).substr(3); }

std::string NomeArquivoSchema(EsocialSchema schema, VersaoeSocial versao) {
  return NomeArquivoSchema(schema, VersaoeSocialToStr(versao));
}

std::string NomeArquivoSchema(EsocialSchema schema, std::string_view versao) {
  return std::string(NomeEventoSchema(schema)) + "-" + std::string(versao);
}

std::optional<VersaoeSocial> VersaoDoLeiaute(std::string_view texto) {
  for (VersaoeSocial v : {VersaoeSocial::ve02_05_00, VersaoeSocial::veS01_00_00, VersaoeSocial::veS01_01_00,
                          VersaoeSocial::veS01_02_00, VersaoeSocial::veS01_03_00}) {
    if (VersaoeSocialToStr(v) == texto) return v;
  }
  return std::nullopt;
}

std::string LeiauteDoEvento(std::string_view xml) {
  constexpr std::string_view kRaiz = "http://www.esocial.gov.br/schema/evt/";
  const std::size_t inicio = xml.find(kRaiz);
  if (inicio == std::string_view::npos) return {};
  std::string_view resto = xml.substr(inicio + kRaiz.size());
  resto = resto.substr(0, resto.find_first_of("\"'<> \t\r\n"));
  const std::size_t barra = resto.find('/');
  if (barra == std::string_view::npos) return {};
  const std::string_view versao = resto.substr(barra + 1);
  const bool nome_simples =
      !versao.empty() && versao.size() <= 32 && std::all_of(versao.begin(), versao.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      });
  return nome_simples ? std::string(versao) : std::string();
}

VersaoeSocial VersaoDoEvento(std::string_view xml, VersaoeSocial padrao) {
  return VersaoDoLeiaute(LeiauteDoEvento(xml)).value_or(padrao);
}

std::string_view VersaoeSocialToStr(VersaoeSocial versao) {
  switch (versao) {
    case VersaoeSocial::ve02_05_00: return "v02_05_00";
    case VersaoeSocial::veS01_00_00: return "v_S_01_00_00";
    case VersaoeSocial::veS01_01_00: return "v_S_01_01_00";
    case VersaoeSocial::veS01_02_00: return "v_S_01_02_00";
    case VersaoeSocial::veS01_03_00: return "v_S_01_03_00";
  }
  return {};
}

std::span<const TipoEvento> ListasDoContainer(ContainerEventos container) {
  switch (container) {
    case ContainerEventos::Iniciais: return kIniciais;
    case ContainerEventos::Tabelas: return kTabelas;
    case ContainerEventos::NaoPeriodicos: return kNaoPeriodicos;
    case ContainerEventos::Periodicos: return kPeriodicos;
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

TipoEvento DetectarTipoEvento(std::string_view xml, VersaoeSocial versao) {
  constexpr std::string_view kMarca = "Id=\"";
  std::string_view texto = xml;
  if (const std::size_t assinatura = PosLast("<Signature ", xml); assinatura != std::string_view::npos) {
    texto = xml.substr(0, assinatura);
  }
  const std::size_t marca = PosLast(kMarca, texto);
  if (marca == std::string_view::npos) return teNaoIdentificado;
  const std::string_view antes = texto.substr(0, marca);
  const std::size_t menor = antes.rfind('<');
  if (menor == std::string_view::npos) return teNaoIdentificado;
  const std::string_view nome = TrimBlanks(antes.substr(menor + 1));
  if (nome.empty()) return teNaoIdentificado;
  return BuscarPorEventoString(nome, VersaoDoEvento(xml, versao)).tipo_evento;
}

}  // namespace orvo
