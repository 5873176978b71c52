#include "webservices/leitor.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "platform/code_page.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"

namespace orvo {
namespace {

constexpr auto npos = std::string_view::npos;

// 1-based position of `sub` in `s`, 0 when absent: the comparisons of the
// field rules below are written on these positions.
std::size_t Pos(std::string_view sub, std::string_view s) {
  const std::size_t at = s.find(sub);
  return at == npos ? 0 : at + 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "&#x" digits ";": the digits read two at a time as Windows-1252 codes (an
// odd last digit ignored), or the digit text itself when a pair is not hex.
std::string DecodeHexEntity(std::string_view digits) {
  std::string bytes;
  // "E7" is one pair and gives byte E7, which is "ç" in Windows-1252; "E70" gives the same, since
  // the last digit has no partner.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int hi = HexValue(digits[i]);
    const int lo = HexValue(digits[i + 1]);
    // One bad pair discards the bytes already decoded: "E7G1" comes back as the text "E7G1",
    // without its "&#x" and ";".
    if (hi < 0 || lo < 0) return std::string(digits);
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return Cp1252ToUtf8(bytes);
}

// Text of a field or attribute value: a CDATA section is unwrapped and
// nothing else; otherwise the five basic entities and then the hexadecimal
// character references are decoded. The result is trimmed.
std::string DecodificarTexto(std::string_view raw) {
  constexpr std::string_view kCdataAbre = "<![CDATA[";
  constexpr std::string_view kCdataFecha = "]]>";
  std::string out(raw);
  if (const std::size_t abre = out.find(kCdataAbre); abre != std::string::npos) {
    out.erase(abre, kCdataAbre.size());
    if (const std::size_t fecha = out.find(kCdataFecha); fecha != std::string::npos)
      out.erase(fecha, kCdataFecha.size());
    return std::string(TrimBlanks(out));
  }
  out = DecodeBasicEntities(out);

  std::string decoded;
  std::size_t start = 0;
  for (std::size_t at = out.find("&#x"); at != std::string::npos; at = out.find("&#x", start)) {
    const std::size_t semicolon = out.find(';', at + 3);
    if (semicolon == std::string::npos) break;
    decoded.append(out, start, at - start);
    decoded += DecodeHexEntity(std::string_view(out).substr(at + 3, semicolon - at - 3));
    start = semicolon + 1;
  }
  decoded.append(out, start);
  return std::string(TrimBlanks(decoded));
}

// A decimal number: [+-] digits [. digits] [e [+-] digits], at least one digit
// before the exponent; anything else is not a number (0).
double NumeroDecimal(std::string_view text) {
  // The grammar is checked by hand before from_chars runs, which keeps out forms that from_chars
  // would take, such as "inf" and "nan". Both ".5" and "5." pass, because digits on either side of
  // the point count.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  if (i != text.size()) return 0;
  // std::from_chars refuses a leading "+", though it accepts one in the exponent.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number out of range for a double, such as "1e999", also gives 0.
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// tcDe2..tcDe10: with `inteiro` the text is an integer with `casas` implied
// decimals; otherwise "." and "," both separate the decimals and, when several
// separators occur, only the last one counts.
double Decimal(std::string_view raw, bool inteiro, int casas) {
  // With two places "12345" gives 123.45. A separator stops the parse before the end of the text,
  // so "123,45" gives 0 in this mode.
  if (inteiro) {
    if (!raw.empty() && raw.front() == '+') raw.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (raw.empty() || ec != std::errc() || end != raw.data() + raw.size()) return 0;
    double divisor = 1;
    for (int i = 0; i < casas; ++i) divisor *= 10;
    return static_cast<double>(value) / divisor;
  }
  // "1.234,56" becomes "1234.56", but "1.234" becomes 1.234, since a lone separator is taken as
  // the decimal one. Without a separator `ultimo` is npos, which no index equals.
  const std::size_t ultimo = raw.find_last_of(".,");
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == ultimo) {
      text += '.';
    } else if (raw[i] != '.' && raw[i] != ',') {
      text += raw[i];
    }
  }
  return NumeroDecimal(text);
}

// Reads the typed value of one raw field text; `tag` names the field in errors.
class Conversor {
 public:
  Conversor(std::string_view tag, std::string_view raw) : tag_(tag), raw_(raw) {}

  [[noreturn]] void Invalido() const {
    throw EngineException("Tag <" + tag_ + "> com conteúdo inválido. " + std::string(raw_));
  }

  // Number in the characters `pos`..`pos`+`len`-1 (1-based); nullopt when they
  // are missing or not all digits.
  std::optional<int> Parte(std::size_t pos, std::size_t len) const {
    if (pos - 1 >= raw_.size()) return std::nullopt;
    // substr stops at the end of the text, so a last part may be shorter than `len`: the seconds
    // of "10:20:5" read as 5. Positions start at 1; 0 would wrap around.
    const std::string_view part = raw_.substr(pos - 1, len);
    if (part.empty()) return std::nullopt;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  }

  int ParteObrigatoria(std::size_t pos, std::size_t len) const {
    const std::optional<int> v = Parte(pos, len);
    if (!v) Invalido();
    return *v;
  }

  // DataHora of calendar and clock parts; impossible values are invalid.
  DataHora Data(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const {
    // Only upper limits are tested for the clock parts, because Parte accepts digits alone and
    // cannot give a negative number.
    if (year < 1 || year > 9999 || !IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) {
      Invalido();
    }
    return {EncodeDateTime({year, month, day, hour, minute, second, 0})};
  }

  // Every time-only value gets the same fixed day, so two of them differ only by their clock
  // parts.
  DataHora Hora(int hour, int minute, int second) const { return Data(1899, 12, 30, hour, minute, second); }

  // tcDatHor: "dd/mm/yyyy" with the time after a "T", a blank or nothing, or
  // the ISO form; what follows the seconds (fraction, zone) is ignored.
  DataHora DataHoraTexto() const {
    if (raw_.find('/') != npos) {
      const int day = ParteObrigatoria(1, 2), month = ParteObrigatoria(4, 2), year = ParteObrigatoria(7, 4);
      // In "05/03/2024T10:20:30" index 10 holds the "T" and the hour starts at position 12; in
      // "05/03/202410:20:30" it starts at 11. Hour and minute are required, so a date alone is
      // invalid, while missing seconds count as 0.
      const bool separado = raw_.size() >= 11 && (raw_[10] == 'T' || raw_[10] == ' ');
      const std::size_t h = separado ? 12 : 11;
      return Data(year, month, day, ParteObrigatoria(h, 2), ParteObrigatoria(h + 3, 2), Parte(h + 6, 2).value_or(0));
    }
    // The parts sit at fixed positions and the separators are not checked.
    // "2024-03-05T10:20:30-03:00" gives 10:20:30, with no shift for the zone.
    return Data(ParteObrigatoria(1, 4), ParteObrigatoria(6, 2), ParteObrigatoria(9, 2), ParteObrigatoria(12, 2),
                ParteObrigatoria(15, 2), Parte(18, 2).value_or(0));
  }

 private:
  std::string tag_;
  std::string_view raw_;
};

}  // namespace

std::size_t PosLast(std::string_view sub, std::string_view s) {
  if (sub.empty() || sub.size() > s.size()) return npos;
  // Candidates are found by their first character; a whole comparison at
  // every position, as rfind does, costs far more on long documents.
  std::size_t pos = s.size() - sub.size();
  while ((pos = s.rfind(sub.front(), pos)) != npos) {
    if (s.compare(pos, sub.size(), sub) == 0) return pos;
    // `pos` is unsigned, so going below 0 would wrap to a huge value and restart the search at the
    // end.
    if (pos == 0) break;
    --pos;
  }
  return npos;
}

void Leitor::SetArquivo(std::string arquivo) {
  for (std::string& nivel : niveis_) nivel.clear();
  for (std::uint64_t& geracao : geracoes_) ++geracao;
  grupos_guardados_.clear();
  niveis_[0] = std::move(arquivo);
  grupo_ = niveis_[0];
}

std::string Leitor::RExtrai(int nivel, std::string_view tag_inicio, std::string_view tag_fim, int item) {
  if (nivel < 1 || nivel >= kNiveis) throw std::out_of_range("Leitor::RExtrai: nível " + std::to_string(nivel));
  const std::string inicio(TrimBlanks(tag_inicio));
  std::string fim(TrimBlanks(tag_fim));
  if (fim.empty()) fim = inicio;
  const std::string fecha = "</" + fim + ">";
  const std::string fecha_prefixada = "</" + fim + ":";
  // End (exclusive) of the first end tag at or after `from`, or npos.
  auto fim_do_fechamento = [&](std::string_view s, std::size_t from) {
    std::size_t at = s.find(fecha, from);
    if (at == npos) at = s.find(fecha_prefixada, from);
    return at == npos ? npos : at + fecha.size();
  };

  const std::string_view fonte = niveis_[nivel - 1];
  const std::size_t n = static_cast<std::size_t>(nivel);
  std::size_t desde = 0;
  int i = 1;
  Cursor& cursor = cursores_[n];
  if (cursor.geracao == geracoes_[n - 1] && cursor.item > 0 && cursor.item <= item && cursor.fecha == fecha) {
    desde = cursor.deslocamento;
    i = cursor.item;
  }
  std::string_view t = fonte.substr(std::min(desde, fonte.size()));
  grupo_.clear();
  for (; i < item && !t.empty(); ++i) {
    const std::size_t at = t.find(fecha);
    t = at == npos ? std::string_view() : t.substr(at + fecha.size());
  }
  cursor = {fecha, item, t.empty() ? fonte.size() : static_cast<std::size_t>(t.data() - fonte.data()),
            geracoes_[n - 1]};
  const std::size_t corte = fim_do_fechamento(t, 0);
  t = t.substr(0, corte == npos ? fim.size() + 3 : corte);

  std::size_t s = t.find("<" + inicio + ">");
  if (s == npos) s = t.find("<" + inicio + " ");
  if (s == npos) s = t.find("<" + inicio + ":");
  if (s == npos) return {};

  const std::size_t termino = fim_do_fechamento(t, s);
  const std::string_view elemento =
      TrimRightBlanks(termino == npos ? t.substr(s, fim.size() + 2) : t.substr(s, termino - s));
  niveis_[nivel] = elemento;
  ++geracoes_[n];
  grupo_ = niveis_[nivel];
  return grupo_;
}

ValorCampo Leitor::RCampo(TipoCampo tipo, std::string_view tag, std::string_view tag_parada) const {
  const std::string k = AsciiUpper(TrimBlanks(tag));
  const std::string g = AsciiUpper(grupo_);
  const std::string abre = "<" + k + ">";
  const std::string fecha = "</" + k + ">";

  const std::size_t q = Pos(abre, g);
  std::size_t limite;
  if (const std::string_view parada = TrimBlanks(tag_parada); !parada.empty()) {
    limite = Pos("<" + AsciiUpper(parada) + ">", g);
    if (limite == 0) limite = q;
  } else {
    limite = Pos(fecha, g);
  }

  std::string_view raw;
  const std::size_t termino = Pos(fecha, g);
  if (limite >= q && termino > 0) {
    std::size_t comeco = 0;  // 1-based first character of the value
    if (q > 0) {
      comeco = q + abre.size();
    } else if (limite > 1) {
      const std::size_t maior = std::string_view(g).substr(0, limite - 1).rfind('>');
      if (maior != npos) comeco = maior + 2;
    }
    if (comeco > 0 && termino >= comeco)
      raw = TrimBlanks(std::string_view(grupo_).substr(comeco - 1, termino - comeco));
  }

  if (tipo == TipoCampo::tcStr) return raw.empty() ? std::string() : DecodificarTexto(raw);
  return ConverterCampo(tipo, k, raw, float_is_int_string_);
}

ValorCampo ConverterCampo(TipoCampo tipo, std::string_view tag, std::string_view raw, bool float_is_int_string) {
  const Conversor c(tag, raw);
  switch (tipo) {
    case TipoCampo::tcStr:
    case TipoCampo::tcEsp: return std::string(raw);
    case TipoCampo::tcInt:
    case TipoCampo::tcInt64: {
      std::string digits;
      for (char ch : raw) {
        if (IsDigit(ch)) digits += ch;
      }
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size()) value = 0;
      if (tipo == TipoCampo::tcInt64) return value;
      return value > INT32_MAX ? std::int32_t{0} : static_cast<std::int32_t>(value);
    }
    case TipoCampo::tcDat:
      if (raw.empty()) return DataHora{};
      return c.Data(c.ParteObrigatoria(1, 4), c.ParteObrigatoria(6, 2), c.ParteObrigatoria(9, 2));
    case TipoCampo::tcDatHor:
      if (raw.empty()) return DataHora{};
      return c.DataHoraTexto();
    case TipoCampo::tcHor:
      if (raw.empty()) return DataHora{};
      return c.Hora(c.ParteObrigatoria(1, 2), c.ParteObrigatoria(4, 2), c.ParteObrigatoria(7, 2));
    case TipoCampo::tcDatCFe:
      if (raw.empty()) return DataHora{};
      return c.Data(c.ParteObrigatoria(1, 4), c.ParteObrigatoria(5, 2), c.ParteObrigatoria(7, 2));
    case TipoCampo::tcHorCFe:
      if (raw.empty()) return DataHora{};
      return c.Hora(c.ParteObrigatoria(1, 2), c.ParteObrigatoria(3, 2), c.ParteObrigatoria(5, 2));
    case TipoCampo::tcDatVcto:
      if (raw.empty()) return DataHora{};
      return c.Data(c.ParteObrigatoria(7, 4), c.ParteObrigatoria(4, 2), c.ParteObrigatoria(1, 2));
    case TipoCampo::tcDatHorCFe:
      if (raw.empty()) return DataHora{};
      return c.Data(c.ParteObrigatoria(1, 4), c.ParteObrigatoria(5, 2), c.ParteObrigatoria(7, 2),
                    c.ParteObrigatoria(9, 2), c.ParteObrigatoria(11, 2), c.ParteObrigatoria(13, 2));
    case TipoCampo::tcDatBol:
      if (raw.empty()) return DataHora{};
      return c.Data(c.ParteObrigatoria(5, 4), c.ParteObrigatoria(3, 2), c.ParteObrigatoria(1, 2));
    case TipoCampo::tcDe2: return Decimal(raw, float_is_int_string, 2);
    case TipoCampo::tcDe3: return Decimal(raw, float_is_int_string, 3);
    case TipoCampo::tcDe4: return Decimal(raw, float_is_int_string, 4);
    case TipoCampo::tcDe5: return Decimal(raw, float_is_int_string, 5);
    case TipoCampo::tcDe6: return Decimal(raw, float_is_int_string, 6);
    case TipoCampo::tcDe7: return Decimal(raw, float_is_int_string, 7);
    case TipoCampo::tcDe8: return Decimal(raw, float_is_int_string, 8);
    case TipoCampo::tcDe10: return Decimal(raw, float_is_int_string, 10);
    case TipoCampo::tcBoolStr:
    case TipoCampo::tcStrOrig:
    case TipoCampo::tcNumStr:
    case TipoCampo::tcDe1: break;
  }
  c.Invalido();
}

std::string Leitor::RAtributo(std::string_view atributo, std::string_view tag) const {
  const std::string_view nome = TrimBlanks(atributo);
  if (nome.empty()) return {};
  const std::string_view marca = TrimBlanks(tag);
  const std::size_t a = marca.empty() ? npos : grupo_.find(marca);

  std::string busca(nome);
  if (nome.back() != '=') {
    busca = std::string(nome) + "=";
    // Covers a blank before the equals sign, as in Id = "x"; the equals sign left over is skipped
    // by the search for the first quote.
    if (grupo_.find(busca) == npos) busca = std::string(nome) + " ";
  }
  std::size_t b = grupo_.find(busca);
  // An attribute found before the tag is dropped for one after it; if none follows, the result is
  // empty.
  if (a != npos && (b == npos || b < a)) b = grupo_.find(busca, a);
  if (b == npos) return {};

  const std::string_view resto = TrimBlanks(std::string_view(grupo_).substr(b + busca.size()));
  const std::size_t aspas = resto.find_first_of("\"'");
  if (aspas == npos) return {};
  const std::string_view valor = TrimBlanks(resto.substr(aspas + 1));
  // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
  const std::size_t fecha = valor.find(resto[aspas]);
  if (fecha == npos || fecha == 0) return {};
  return DecodificarTexto(valor.substr(0, fecha));
}

std::string Leitor::RCampoCNPJCPF(std::string_view tag_parada) const {
  // std::get cannot fail here, since tcStr gives a string even for an absent field.
  std::string cnpj = std::get<std::string>(RCampo(TipoCampo::tcStr, "CNPJ", tag_parada));
  if (!TrimBlanks(cnpj).empty()) return cnpj;
  return std::get<std::string>(RCampo(TipoCampo::tcStr, "CPF", tag_parada));
}

void Leitor::GroupStore() { grupos_guardados_.push_back(grupo_); }

// Only the group is stored and restored; the levels stay as the last cuts left them. Passing false
// keeps the entry, so a loop can return to the same group several times.
void Leitor::GroupRestore(bool remover_ultimo) {
  if (grupos_guardados_.empty()) {
    grupo_ = niveis_[0];
    return;
  }
  grupo_ = grupos_guardados_.back();
  if (remover_ultimo) grupos_guardados_.pop_back();
}

}  // namespace orvo
