// Enumerations of the HR back-end's batch records. On the wire a value is a
// JSON string holding the value's name; EnumTraits<E> gives the names in
// ordinal order (made from the same list as the enum) and the type's own name
// for error texts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/nullable.h"
#include "util/enum_names.h"

namespace orvo {

// The X-macro lists keep their line breaks: the formatter lays a macro body
// out again on every pass, never the same way twice.
// clang-format off
#define ORVO_ENUM_EVENTO_LOTE_STATUS(X) X(PENDENTE) X(GERANDO) X(COM_XML) X(ENVIADO) \
  X(AGUARDANDO_PROCESSAMENTO) X(PROCESSADO) X(INCONSISTENTE) X(PROCESSADO_COM_ADVERTENCIA)
enum class EnumEventoLoteStatus { ORVO_ENUM_EVENTO_LOTE_STATUS(ORVO_ENUM_VALUE) };

#define ORVO_ENUM_EVENTO_STATUS(X) X(PENDENTE) X(EM_PROCESSAMENTO) X(ENVIADO) X(PROCESSADO) \
  X(PROCESSADO_COM_ADVERTENCIA) X(INCONSISTENTE) X(CONFLITO) X(EXCLUIDO)
enum class EnumEventoStatus { ORVO_ENUM_EVENTO_STATUS(ORVO_ENUM_VALUE) };

#define ORVO_ENUM_EVENTO_LOTE_TIPO(X) X(LoteTRANSMISSAO) X(LoteCONSULTA)
enum class EnumEventoLoteTipo { ORVO_ENUM_EVENTO_LOTE_TIPO(ORVO_ENUM_VALUE) };

#define ORVO_ENUM_TIPO_EVENTO(X) X(evtTabela) X(evtNaoPeriodico) X(evtPeriodico)
enum class EnumTipoEvento { ORVO_ENUM_TIPO_EVENTO(ORVO_ENUM_VALUE) };

#define ORVO_ENUM_TIPO_OPERACAO_EVENTO(X) X(INCLUSAO) X(ALTERACAO) X(EXCLUSAO)
enum class EnumTipoOperacaoEvento { ORVO_ENUM_TIPO_OPERACAO_EVENTO(ORVO_ENUM_VALUE) };

#define ORVO_ENUM_CHAVE_EVENTO(X) X(evtAdmissao) X(evtAfastTemp) X(evtCessao) X(evtTSVInicio) \
  X(evtInfoEmpregador) X(evtTabEstab) X(evtTabLotacao) X(evtTabProcesso) X(evtTabRubrica) \
  X(evtAltContratual) X(evtAltCadastral) X(evtTSVAltContr) X(evtCdBenIn) X(evtCdBenAlt) \
  X(evtCdBenefIn) X(evtCdBenefAlt) X(evtRemun) X(evtRmnRPPS) X(evtBenPrRP) X(evtPgtos) \
  X(evtExclusao) X(evtFechaEvPer) X(evtDeslig) X(evtReabreEvPer) X(evtTSVTermino) X(evtConsolidContProc)
enum class EnumChaveEvento { ORVO_ENUM_CHAVE_EVENTO(ORVO_ENUM_VALUE) };
// clang-format on

template <class E>
struct EnumTraits;

template <>
struct EnumTraits<EnumEventoLoteStatus> {
  static constexpr std::string_view kTypeName = "TEnumEventoLoteStatus";
  // to_array takes the length from the expanded list, so there is no count to keep in step.
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_EVENTO_LOTE_STATUS(ORVO_ENUM_NAME)});
};

template <>
struct EnumTraits<EnumEventoStatus> {
  static constexpr std::string_view kTypeName = "TEnumEventoStatus";
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_EVENTO_STATUS(ORVO_ENUM_NAME)});
};

template <>
struct EnumTraits<EnumEventoLoteTipo> {
  static constexpr std::string_view kTypeName = "TEnumEventoLoteTipo";
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_EVENTO_LOTE_TIPO(ORVO_ENUM_NAME)});
};

template <>
struct EnumTraits<EnumTipoEvento> {
  static constexpr std::string_view kTypeName = "TEnumTipoEvento";
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_TIPO_EVENTO(ORVO_ENUM_NAME)});
};

template <>
struct EnumTraits<EnumTipoOperacaoEvento> {
  static constexpr std::string_view kTypeName = "TEnumTipoOperacaoEvento";
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_TIPO_OPERACAO_EVENTO(ORVO_ENUM_NAME)});
};

template <>
struct EnumTraits<EnumChaveEvento> {
  static constexpr std::string_view kTypeName = "TEnumChaveEvento";
  static constexpr auto kNames = std::to_array<std::string_view>({ORVO_ENUM_CHAVE_EVENTO(ORVO_ENUM_NAME)});
};

template <class E>
concept XDataEnum = requires {
  EnumTraits<E>::kNames;
};

// EnumName returns the wire name of a value.
template <XDataEnum E>
constexpr std::string_view EnumName(E value) {
  // at() checks the range: a value cast from a number beyond the list raises std::out_of_range
  // instead of reading past the array.
  return EnumTraits<E>::kNames.at(static_cast<std::size_t>(value));
}

// EnumFromName returns the value with that exact (case-sensitive) name, or
// nothing.
template <XDataEnum E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
  const auto& names = EnumTraits<E>::kNames;
  // The index found is the ordinal, hence the cast. For EnumTipoOperacaoEvento, "EXCLUSAO" matches
  // at i = 2, while "exclusao" or an empty name runs through the list and gives nothing.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Repeats the kTypeName of this enum as a C string, so the two texts have to be changed together.
template <>
struct NullableTypeName<EnumTipoOperacaoEvento> {
  static constexpr const char* kName = "TEnumTipoOperacaoEvento";
};

}  // namespace orvo
