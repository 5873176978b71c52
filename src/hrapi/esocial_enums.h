// Enumerations of the HR back-end's batch records. On the wire a value is a
// JSON string holding the value's name; EnumTraits<E> gives the names in
// ordinal order and the type's own name for error texts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/nullable.h"

namespace orvo {

enum class EnumEventoLoteStatus {
  PENDENTE,
  GERANDO,
  COM_XML,
  ENVIADO,
  AGUARDANDO_PROCESSAMENTO,
  PROCESSADO,
  INCONSISTENTE,
  PROCESSADO_COM_ADVERTENCIA,
};

enum class EnumEventoStatus {
  PENDENTE,
  EM_PROCESSAMENTO,
  ENVIADO,
  PROCESSADO,
  PROCESSADO_COM_ADVERTENCIA,
  INCONSISTENTE,
  CONFLITO,
  EXCLUIDO,
};

enum class EnumEventoLoteTipo { LoteTRANSMISSAO, LoteCONSULTA };

enum class EnumTipoEvento { evtTabela, evtNaoPeriodico, evtPeriodico };

enum class EnumTipoOperacaoEvento { INCLUSAO, ALTERACAO, EXCLUSAO };

enum class EnumChaveEvento {
  evtAdmissao,
  evtAfastTemp,
  evtCessao,
  evtTSVInicio,
  evtInfoEmpregador,
  evtTabEstab,
  evtTabLotacao,
  evtTabProcesso,
  evtTabRubrica,
  evtAltContratual,
  evtAltCadastral,
  evtTSVAltContr,
  evtCdBenIn,
  evtCdBenAlt,
  evtCdBenefIn,
  evtCdBenefAlt,
  evtRemun,
  evtRmnRPPS,
  evtBenPrRP,
  evtPgtos,
  evtExclusao,
  evtFechaEvPer,
  evtDeslig,
  evtReabreEvPer,
  evtTSVTermino,
};

template <class E>
struct EnumTraits;

template <>
struct EnumTraits<EnumEventoLoteStatus> {
  static constexpr std::string_view kTypeName = "TEnumEventoLoteStatus";
  static constexpr std::array<std::string_view, 8> kNames = {
      "PENDENTE", "GERANDO",       "COM_XML",       "ENVIADO", "AGUARDANDO_PROCESSAMENTO",
      "PROCESSADO", "INCONSISTENTE", "PROCESSADO_COM_ADVERTENCIA"};
};

template <>
struct EnumTraits<EnumEventoStatus> {
  static constexpr std::string_view kTypeName = "TEnumEventoStatus";
  static constexpr std::array<std::string_view, 8> kNames = {
      "PENDENTE",      "EM_PROCESSAMENTO", "ENVIADO",  "PROCESSADO", "PROCESSADO_COM_ADVERTENCIA",
      "INCONSISTENTE", "CONFLITO",         "EXCLUIDO"};
};

template <>
struct EnumTraits<EnumEventoLoteTipo> {
  static constexpr std::string_view kTypeName = "TEnumEventoLoteTipo";
  static constexpr std::array<std::string_view, 2> kNames = {"LoteTRANSMISSAO", "LoteCONSULTA"};
};

template <>
struct EnumTraits<EnumTipoEvento> {
  static constexpr std::string_view kTypeName = "TEnumTipoEvento";
  static constexpr std::array<std::string_view, 3> kNames = {"evtTabela", "evtNaoPeriodico", "evtPeriodico"};
};

template <>
struct EnumTraits<EnumTipoOperacaoEvento> {
  static constexpr std::string_view kTypeName = "TEnumTipoOperacaoEvento";
  static constexpr std::array<std::string_view, 3> kNames = {"INCLUSAO", "ALTERACAO", "EXCLUSAO"};
};

template <>
struct EnumTraits<EnumChaveEvento> {
  static constexpr std::string_view kTypeName = "TEnumChaveEvento";
  static constexpr std::array<std::string_view, 25> kNames = {
      "evtAdmissao",    "evtAfastTemp",   "evtCessao",     "evtTSVInicio",     "evtInfoEmpregador",
      "evtTabEstab",    "evtTabLotacao",  "evtTabProcesso", "evtTabRubrica",   "evtAltContratual",
      "evtAltCadastral", "evtTSVAltContr", "evtCdBenIn",    "evtCdBenAlt",     "evtCdBenefIn",
      "evtCdBenefAlt",  "evtRemun",       "evtRmnRPPS",    "evtBenPrRP",       "evtPgtos",
      "evtExclusao",    "evtFechaEvPer",  "evtDeslig",     "evtReabreEvPer",   "evtTSVTermino"};
};

template <class E>
concept XDataEnum = requires { EnumTraits<E>::kNames; };

// EnumName returns the wire name of a value.
template <XDataEnum E>
constexpr std::string_view EnumName(E value) {
  return EnumTraits<E>::kNames.at(static_cast<std::size_t>(value));
}

// EnumFromName returns the value with that exact (case-sensitive) name, or
// nothing.
template <XDataEnum E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
  const auto& names = EnumTraits<E>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <>
struct NullableTypeName<EnumTipoOperacaoEvento> {
  static constexpr const char* kName = "TEnumTipoOperacaoEvento";
};

}  // namespace orvo
