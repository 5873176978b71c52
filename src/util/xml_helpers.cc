/*
 * Cuts, decodes and completes XML held as plain text, by substring searches on bytes and without
 * building a tree. Element extraction searches a copy of the text, folded when case is ignored,
 * and cuts the answer from the caller's text at the same offsets. Entities are decoded in two
 * ways: table replacement runs one pass per entity over the whole text, so the table order shows
 * in the result, while the reference reader takes one reference at a given position and lets its
 * caller walk the text once. No state is kept between calls.
 */
#include "util/xml_helpers.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "util/text_util.h"

namespace orvo {

bool DeclaraUTF8(std::string_view texto) {
  // A shorter text is taken whole, since substr stops at its end. In kDeclaracaoUTF8 "encoding" is
  // at 20 and "utf-8" at 30, so a text that starts with it gives true.
  const std::string inicio = AsciiLower(texto.substr(0, 50));
  const size_t encoding = inicio.find("encoding");
  if (encoding == std::string::npos) return false;
  const size_t utf8 = inicio.find("utf-8");
  return utf8 != std::string::npos && utf8 > encoding;
}

namespace {

constexpr auto npos = std::string_view::npos;

// Position of the first "<" + key followed by a blank or ">", or npos.
std::size_t FindStartTag(std::string_view text, std::string_view key) {
  const std::string open = "<" + std::string(key);
  // A match that is only the start of a longer name is passed over and the search goes on one byte
  // later: with the key "ret", "<retorno>" is skipped and "<ret>" is taken.
  for (std::size_t at = text.find(open); at != npos; at = text.find(open, at + 1)) {
    const std::size_t next = at + open.size();
    if (next < text.size() && (text[next] == ' ' || text[next] == '>')) return at;
  }
  return npos;
}

struct Entidade {
  std::string_view entidade;
  std::string_view caractere;
};

// Replaced in this order; "&amp;" first, so an escaped entity is decoded twice.
// The first kBasicas are the ones every XML text may carry.
constexpr std::size_t kBasicas = 5;
constexpr Entidade kEntidades[] = {
    {"&amp;", "&"},    {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""},  {"&#39;", "'"},    {"&#45;", "-"},
    {"&aacute;", "á"}, {"&Aacute;", "Á"}, {"&acirc;", "â"},  {"&Acirc;", "Â"},  {"&atilde;", "ã"}, {"&Atilde;", "Ã"},
    {"&agrave;", "à"}, {"&Agrave;", "À"}, {"&eacute;", "é"}, {"&Eacute;", "É"}, {"&ecirc;", "ê"},  {"&Ecirc;", "Ê"},
    {"&iacute;", "í"}, {"&Iacute;", "Í"}, {"&oacute;", "ó"}, {"&Oacute;", "Ó"}, {"&otilde;", "õ"}, {"&Otilde;", "Õ"},
    {"&ocirc;", "ô"},  {"&Ocirc;", "Ô"},  {"&uacute;", "ú"}, {"&Uacute;", "Ú"}, {"&uuml;", "ü"},   {"&Uuml;", "Ü"},
    {"&ccedil;", "ç"}, {"&Ccedil;", "Ç"}, {"&apos;", "'"},
};

// Replaces the first `count` entities of kEntidades, one after the other.
std::string DecodeEntities(std::string_view texto, std::size_t count) {
  std::string out(texto);
  if (out.find('&') == std::string::npos) return out;
  // Each pass reads the output of the one before. "&amp;lt;" becomes "&lt;" in pass 0 and "<" in
  // pass 1; with "&amp;" placed last it would stay "&lt;".
  for (std::size_t i = 0; i < count; ++i) out = ReplaceAll(out, kEntidades[i].entidade, kEntidades[i].caractere);
  return out;
}

}  // namespace

std::string ExtrairElementoXml(std::string_view texto, std::string_view chave, bool manter_chave, bool ignorar_caixa,
                               bool procurar_prefixo) {
  if (chave.empty()) return {};
  std::string texto_busca, chave_busca;
  if (ignorar_caixa) {
    texto_busca = AsciiUpper(texto);
    chave_busca = AsciiUpper(chave);
  } else {
    texto_busca = texto;
    chave_busca = chave;
  }
  const std::string_view busca = texto_busca;

  const std::size_t inicio = FindStartTag(busca, chave_busca);
  if (inicio != npos) {
    if (manter_chave) {
      // Searched from the start of the text, not from the start tag, so the end found may lie
      // before it; the check on fecha then gives an empty result without trying a prefix.
      const std::size_t fim = busca.find("/" + chave_busca);
      if (fim != npos) {
        const std::size_t fecha = busca.find('>', fim + 1 + chave_busca.size());
        if (fecha == npos || fecha < inicio) return {};
        return std::string(texto.substr(inicio, fecha - inicio + 1));
      }
    } else {
      const std::size_t fim = busca.find("/" + chave_busca + ">");
      if (fim != npos) {
        const std::size_t abre = busca.find('>', inicio);
        // The content ends before the character that precedes "/" (the "<").
        if (abre == npos || fim < abre + 2) return {};
        // In "<ret>abc</ret>" abre is 4 and fim, the "/", is 9, so 3 characters are cut from 5.
        // "<ret></ret>" has fim 6, just abre + 2, and gives an empty text; a smaller fim would
        // make this unsigned length wrap, which the check above prevents.
        return std::string(texto.substr(abre + 1, fim - 1 - (abre + 1)));
      }
    }
  }

  if (procurar_prefixo) {
    const std::size_t dois_pontos = texto.find(":" + std::string(chave));
    if (dois_pontos != npos && dois_pontos >= 1) {
      // For "<a:Result>" and the key "Result" the colon is at 2 and the "<" at 0, so the prefix is
      // the "a" between them and the new key is "a:Result".
      const std::size_t menor = texto.rfind('<', dois_pontos - 1);
      const std::size_t prefixo_inicio = menor == npos ? 0 : menor + 1;
      const std::string prefixada =
          std::string(texto.substr(prefixo_inicio, dois_pontos - prefixo_inicio)) + ":" + std::string(chave);
      // The last argument is false, so the second lookup cannot start a third.
      return ExtrairElementoXml(texto, prefixada, manter_chave, ignorar_caixa, false);
    }
  }
  return {};
}

std::string DecodificarEntidadesXml(std::string_view texto) { return DecodeEntities(texto, std::size(kEntidades)); }

namespace {

// Expects a code already accepted by CaractereXml, which keeps surrogates and values above
// 0x10FFFF out. Example: 0xE7 takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x27 = 0xA7.
void AcrescentarUtf8(std::uint32_t c, std::string& saida) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (c >> 18));
    saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The characters XML allows in a document.
bool CaractereXml(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool LerReferenciaXml(std::string_view texto, std::size_t& pos, std::string& saida) {
  if (pos >= texto.size() || texto[pos] != '&') return false;
  const std::size_t fim = texto.find(';', pos + 1);
  // At most 11 characters may stand between "&" and ";", so a stray "&" does not pair with a
  // distant ";". The highest code, "&#x10FFFF;", needs 8.
  if (fim == npos || fim - pos > 12) return false;
  const std::string_view nome = texto.substr(pos + 1, fim - pos - 1);
  static constexpr std::pair<std::string_view, char> kPredefinidas[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entidade, caractere] : kPredefinidas) {
    if (nome == entidade) {
      saida += caractere;
      pos = fim + 1;
      return true;
    }
  }
  if (nome.size() < 2 || nome[0] != '#') return false;
  const bool hexa = nome[1] == 'x';
  const std::string_view digitos = nome.substr(hexa ? 2 : 1);
  if (digitos.empty()) return false;
  std::uint32_t c = 0;
  for (char d : digitos) {
    int v;
    if (d >= '0' && d <= '9') {
      v = d - '0';
    } else if (hexa && d >= 'a' && d <= 'f') {
      v = d - 'a' + 10;
    } else if (hexa && d >= 'A' && d <= 'F') {
      v = d - 'A' + 10;
    } else {
      return false;
    }
    c = c * (hexa ? 16 : 10) + static_cast<std::uint32_t>(v);
    // Checked after each digit, so c is at most 0x10FFFF before the next multiplication and 32
    // bits cannot overflow however many digits follow.
    if (c > 0x10FFFF) return false;
  }
  if (!CaractereXml(c)) return false;
  // The output and the position change only from here on, after the last check that can refuse, so
  // a caller can still copy the "&" itself on false.
  AcrescentarUtf8(c, saida);
  pos = fim + 1;
  return true;
}

std::string DecodeBasicEntities(std::string_view texto) { return DecodeEntities(texto, kBasicas); }

std::string GarantirXmlUTF8(std::string_view texto) {
  if (DeclaraUTF8(texto)) return std::string(texto);
  std::string out(kDeclaracaoUTF8);
  out += texto;
  return out;
}

std::string RetirarDeclaracaoXml(std::string_view texto, bool todas) {
  const std::size_t inicio = texto.find("<?");
  if (inicio == npos) return std::string(texto);
  // Starting past "<?" keeps its "?" from being taken as part of the end mark, as it would be in
  // "<?>".
  const std::size_t fim = texto.find("?>", inicio + 2);
  if (fim == npos) return std::string(texto);
  const std::string_view declaracao = texto.substr(inicio, fim + 2 - inicio);
  if (todas) return ReplaceAll(texto, declaracao, "");
  std::string out(texto.substr(0, inicio));
  out += texto.substr(fim + 2);
  return out;
}

bool XmlAssinado(std::string_view texto) { return AsciiLower(texto).find("<signature") != npos; }

}  // namespace orvo
