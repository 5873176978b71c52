/*
 * Works on XML as plain bytes, without a parser: cuts out the declaration, drops line breaks, and
 * finds an attribute value or the local part of a name. The functions keep no state and return
 * copies, except the local name, which is a view into the caller's text.
 */
#include "xml/xml_sign_texto.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/engine_exception.h"

namespace orvo {

std::string DeclaracaoXML(std::string_view texto) {
  size_t inicio = texto.find("<?xml");
  while (inicio != std::string_view::npos) {
    const size_t depois = inicio + 5;
    // The blank test passes over names that merely begin alike, such as "<?xml-stylesheet".
    if (depois < texto.size() &&
        (texto[depois] == ' ' || texto[depois] == '\t' || texto[depois] == '\r' || texto[depois] == '\n')) {
      const size_t fim = texto.find("?>", depois);
      if (fim == std::string_view::npos) return {};
      return std::string(texto.substr(inicio, fim + 2 - inicio));
    }
    inicio = texto.find("<?xml", depois);
  }
  return {};
}

std::string RemoverDeclaracaoXML(std::string_view texto) {
  std::string resultado(texto);
  const std::string declaracao = DeclaracaoXML(texto);
  if (!declaracao.empty()) resultado.erase(resultado.find(declaracao), declaracao.size());
  return resultado;
}

std::string RemoverQuebrasDeLinha(std::string_view texto) {
  std::string resultado;
  resultado.reserve(texto.size());
  const char* const fim = texto.data() + texto.size();
  // Gives the end of the text when the character is absent, so std::min below needs no special
  // case.
  auto proximo = [fim](const char* de, char c) {
    const void* achado = std::memchr(de, c, static_cast<size_t>(fim - de));
    return achado != nullptr ? static_cast<const char*>(achado) : fim;
  };
  const char* inicio = texto.data();
  const char* cr = proximo(inicio, '\r');
  const char* lf = proximo(inicio, '\n');
  while (inicio < fim) {
    const char* quebra = std::min(cr, lf);
    resultado.append(inicio, quebra);
    if (quebra == fim) break;
    inicio = quebra + 1;
    // Just the pointer that was used up is searched again, which keeps the scan linear. In
    // "a\r\nb" the pieces appended are "a", an empty one and "b".
    if (quebra == cr) cr = proximo(inicio, '\r');
    if (quebra == lf) lf = proximo(inicio, '\n');
  }
  return resultado;
}

std::string LocalizarURI(std::string_view texto, std::string_view doc_element, std::string_view id_attr) {
  size_t inicio = 0;
  if (!doc_element.empty()) {
    std::string abertura(1, '<');
    abertura.append(doc_element);
    inicio = texto.find(abertura);
    if (inicio == std::string_view::npos) return {};
  }
  std::string atribuicao(id_attr);
  atribuicao.push_back('=');
  const size_t atributo = texto.find(atribuicao, inicio);
  if (atributo == std::string_view::npos) return {};
  // With id_attr "Id" in <evt Id="ID1">, the match is at 5, the search starts at the "=" at 7, the
  // quotes are at 8 and 12, and the result is ID1.
  const size_t aspas_inicial = texto.find('"', atributo + 2);
  if (aspas_inicial == std::string_view::npos) throw EngineException("Não encontrei inicio do URI: aspas inicial");
  const size_t aspas_final = texto.find('"', aspas_inicial + 1);
  if (aspas_final == std::string_view::npos) throw EngineException("Não encontrei inicio do URI: aspas final");
  return std::string(texto.substr(aspas_inicial + 1, aspas_final - aspas_inicial - 1));
}

// "ds:Signature" gives "Signature"; a name without a colon comes back whole.
std::string_view NomeLocal(std::string_view nome) {
  const size_t dois_pontos = nome.find(':');
  return dois_pontos == std::string_view::npos ? nome : nome.substr(dois_pontos + 1);
}

}  // namespace orvo
