// Leitor: the positional field reader of the eSocial return documents. It
// cuts elements out of the document text by tag name into numbered levels and
// reads typed fields and attributes from the current group, leniently: an
// absent element or field gives an empty or zero value, not an error.
//
// A Leitor owns copies of every text it holds. Not thread-safe; each reader
// uses its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/date_time.h"

namespace orvo {

// Field types of RCampo.
enum class TipoCampo {
  tcStr,
  tcInt,
  tcDat,
  tcDatHor,
  tcEsp,
  tcDe2,
  tcDe3,
  tcDe4,
  tcDe5,
  tcDe6,
  tcDe7,
  tcDe8,
  tcDe10,
  tcHor,
  tcDatCFe,
  tcHorCFe,
  tcDatVcto,
  tcDatHorCFe,
  tcBoolStr,
  tcStrOrig,
  tcNumStr,
  tcInt64,
  tcDe1,
  tcDatBol,
};

// A date-time field, kept apart from plain decimal numbers.
struct DataHora {
  DateTime valor = 0;
  bool operator==(const DataHora&) const = default;
};

// The value RCampo gives: text (tcStr, tcEsp), a 32-bit integer (tcInt), a
// 64-bit integer (tcInt64), a decimal number (tcDe*) or a date-time (the date
// and time types; 0 when the field is empty).
using ValorCampo = std::variant<std::string, std::int32_t, std::int64_t, double, DataHora>;

// PosLast returns the index of the last occurrence of `sub` in `s`, or npos
// when there is none (or `sub` is empty).
std::size_t PosLast(std::string_view sub, std::string_view s);

// ConverterCampo reads the typed value of a field's text as RCampo does, the
// error naming `tag`; tcStr and tcEsp give the text unchanged.
ValorCampo ConverterCampo(TipoCampo tipo, std::string_view tag, std::string_view raw, bool float_is_int_string = false);

class Leitor {
 public:
  static constexpr int kNiveis = 12;

  // SetArquivo sets the document: it becomes level 0 and the current group,
  // and the other levels and the stored groups are emptied.
  void SetArquivo(std::string arquivo);
  const std::string& Arquivo() const { return niveis_[0]; }

  void SetGrupo(std::string grupo) { grupo_ = std::move(grupo); }
  const std::string& Grupo() const { return grupo_; }

  // Nivel returns the text last cut at level `nivel` (0 is the document).
  // Throws std::out_of_range outside 0..11.
  const std::string& Nivel(int nivel) const { return niveis_.at(static_cast<std::size_t>(nivel)); }

  // With FloatIsIntString the tcDe* types read their digits as an integer with
  // implied decimal places.
  void SetFloatIsIntString(bool value) { float_is_int_string_ = value; }
  bool FloatIsIntString() const { return float_is_int_string_; }

  // RExtrai cuts the `item`-th element `tag_inicio` (tags included) out of the
  // text of level `nivel` - 1, and stores it as level `nivel` and as the group.
  // The end tag is `tag_fim`, or `tag_inicio` when blank; the search is
  // case-sensitive and the text is cut at the first end tag before the start
  // tag is searched, so a nested element of the same name is cut at the inner
  // end. When the element is absent the result and the group are empty and
  // the level keeps its text. Throws std::out_of_range for a level outside
  // 1..11.
  std::string RExtrai(int nivel, std::string_view tag_inicio, std::string_view tag_fim = {}, int item = 1);

  // RCampo reads the first field `tag` of the group, ignoring ASCII letter
  // case, stopping at `tag_parada` when given (a field that starts after the
  // stop tag is empty). An absent or empty field gives "" or 0. Throws
  // EngineException "Tag <TAG> com conteúdo inválido. " + content for a date
  // or time with non-numeric or impossible parts and for the types it cannot
  // read (tcBoolStr, tcStrOrig, tcNumStr, tcDe1).
  ValorCampo RCampo(TipoCampo tipo, std::string_view tag, std::string_view tag_parada = {}) const;

  // RAtributo returns the decoded value of attribute `atributo` ("Id" or
  // "Id=") of the group, taken at or after the first occurrence of `tag`
  // (case-sensitive) when the attribute also occurs before it. Empty when the
  // attribute or its quoted value is absent.
  std::string RAtributo(std::string_view atributo, std::string_view tag) const;

  // RCampoCNPJCPF returns the text field CNPJ, or CPF when CNPJ is blank.
  std::string RCampoCNPJCPF(std::string_view tag_parada = {}) const;

  // GroupStore pushes the group; GroupRestore sets the group to the last
  // pushed one (popping it when `remover_ultimo`), or to the document when
  // nothing is stored.
  void GroupStore();
  void GroupRestore(bool remover_ultimo);

 private:
  // Where the last RExtrai of each level left off in the text of the level
  // above, so the items of a
  // loop (item 1, 2, 3...) are found from there rather than from the start:
  // a document of many items is read in one pass. A level's generation
  // changes with its text, which makes the position stale.
  struct Cursor {
    std::string fecha;
    int item = 0;
    std::size_t deslocamento = 0;
    std::uint64_t geracao = 0;
  };

  std::array<std::string, kNiveis> niveis_;
  std::array<std::uint64_t, kNiveis> geracoes_{};
  std::array<Cursor, kNiveis> cursores_;
  std::string grupo_;
  std::vector<std::string> grupos_guardados_;
  bool float_is_int_string_ = false;
};

}  // namespace orvo
