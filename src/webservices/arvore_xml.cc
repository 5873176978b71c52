/*
 * Reads an XML text in one forward pass into two flat lists, elements and attributes, that hold
 * 32-bit offsets into the text instead of copies. Ler must succeed first; it checks nesting,
 * names, references and prefixes as it goes and leaves both lists empty on any fault. The lookups
 * then follow parent, child and sibling indexes, and the text functions go back to the stored
 * offsets, decoding only what is asked for. They rely on the checks already made by Ler, so the
 * text must still be the same when they run. Cut-out elements get the prefix declarations of their
 * ancestors added to their start tag.
 */
#include "webservices/arvore_xml.h"

#include <algorithm>

#include "util/text_util.h"
#include "util/xml_helpers.h"

namespace orvo {
namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kXmlns = "xmlns";
constexpr std::string_view kNamespaceXml = "http://www.w3.org/XML/1998/namespace";
// Bounds far above any eSocial answer (some fifteen levels, three attributes):
// the namespace lookups walk the open elements and the duplicate check the
// attributes of one element, so a text past them is refused rather than read
// in quadratic time.
constexpr std::size_t kProfundidadeMaxima = 256;
constexpr std::size_t kAtributosMaximos = 64;

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool InicioDeNome(char c) {
  // Bytes from 0x80 up are taken as name characters without decoding them, so accented UTF-8 names
  // pass. The cast is needed because char may be signed, which would make those bytes negative.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool CaractereDeNome(char c) { return InicioDeNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Reads a qualified name at `i`: NCName or NCName ":" NCName. Moves `i` past
// it; false when there is none.
bool LerNomeQualificado(std::string_view t, std::size_t& i, std::size_t& dois_pontos) {
  // Zero can stand for "no colon" because a name cannot begin with one: in "a:Result" the offset
  // is 1, the lowest possible.
  dois_pontos = 0;
  const std::size_t inicio = i;
  if (i >= t.size() || !InicioDeNome(t[i])) return false;
  ++i;
  while (i < t.size() && (CaractereDeNome(t[i]) || t[i] == ':')) {
    if (t[i] == ':') {
      // Refuses a second colon, a colon at the end of the text and a local part with a wrong first
      // character, such as "a:1".
      if (dois_pontos != 0 || i + 1 >= t.size() || !InicioDeNome(t[i + 1])) return false;
      dois_pontos = i - inicio;
    }
    ++i;
  }
  return true;
}

void PularBrancos(std::string_view t, std::size_t& i) {
  while (i < t.size() && Branco(t[i])) ++i;
}

// Character data or an attribute value from `inicio` to `fim`: every "&"
// must start a reference XML knows, and "<" may not occur.
bool TextoValido(std::string_view t, std::size_t inicio, std::size_t fim) {
  std::string descarte;
  for (std::size_t i = inicio; i < fim;) {
    const std::size_t e = t.find_first_of("&<", i);
    // A hit at or past fim belongs to what follows the range, so the range itself holds nothing
    // left to check.
    if (e == npos || e >= fim) return true;
    if (t[e] == '<') return false;
    i = e;
    descarte.clear();
    // The text is cut at fim so that a ";" beyond the range cannot complete a reference begun
    // inside it. The call moves i past the reference, which is what advances the loop; the decoded
    // character is thrown away.
    if (!LerReferenciaXml(t.substr(0, fim), i, descarte)) return false;
  }
  return true;
}

// Appends `texto` decoded; with `atributo`, blanks become spaces as XML
// normalises attribute values. Line ends become "\n".
void AcrescentarDecodificado(std::string_view texto, bool atributo, std::string& saida) {
  for (std::size_t i = 0; i < texto.size();) {
    const char c = texto[i];
    if (c == '&') {
      // A successful read appends the character and moves i itself. Otherwise the "&" is copied as
      // it stands and i moves by one, so the loop always advances.
      if (!LerReferenciaXml(texto, i, saida)) saida += texto[i++];
      continue;
    }
    if (c == '\r') {
      saida += atributo ? ' ' : '\n';
      // "\r\n" counts as one line end: "a\r\nb" gives "a\nb", or "a b" in an attribute. A line end
      // written as a reference takes the branch above and is kept as it is.
      i += i + 1 < texto.size() && texto[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    saida += atributo && (c == '\n' || c == '\t') ? ' ' : c;
    ++i;
  }
}

// Escapes what cannot stand in a value between double quotes, the form DeclaracoesDeFora writes;
// an apostrophe may stay.
std::string EscaparAtributo(std::string_view valor) {
  std::string saida;
  for (char c : valor) {
    switch (c) {
      case '&': saida += "&amp;"; break;
      case '<': saida += "&lt;"; break;
      case '"': saida += "&quot;"; break;
      default: saida += c;
    }
  }
  return saida;
}

}  // namespace

std::string_view ArvoreXml::Prefixo(const Nome& n) const {
  return n.dois_pontos == 0 ? std::string_view() : texto_.substr(n.inicio, n.dois_pontos);
}

std::string_view ArvoreXml::Local(const Nome& n) const {
  return n.dois_pontos == 0 ? texto_.substr(n.inicio, n.tamanho)
                            : texto_.substr(n.inicio + n.dois_pontos + 1, n.tamanho - n.dois_pontos - 1);
}

bool ArvoreXml::Ler(std::string_view texto) {
  nos_.clear();
  atributos_.clear();
  texto_ = texto;
  // Offsets are stored in 32 bits and kSem marks "none", so the text must be short enough for
  // every offset to stay below it.
  if (texto.size() >= kSem) return false;
  const std::string_view t = texto;
  // Empties the lists on every refusal, so a half-read tree is never seen and Raiz gives kNenhum.
  auto falha = [this] {
    nos_.clear();
    atributos_.clear();
    return false;
  };

  std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // The blank after "<?xml" tells the declaration from an instruction with a longer name, such as
  // "<?xml-stylesheet", which the loop skips. Offsets still count from the start of the text,
  // byte-order mark included.
  if (t.substr(i).starts_with("<?xml") && i + 5 < t.size() && Branco(t[i + 5])) {
    const std::size_t fim = t.find("?>", i);
    if (fim == npos) return falha();
    i = fim + 2;
  }

  // Indexes of the elements still open, innermost last. An end tag must match the last one, and a
  // new element becomes its child.
  std::vector<std::uint32_t> abertos;
  bool raiz_fechada = false;
  while (i < t.size()) {
    if (t[i] != '<') {
      const std::size_t proximo = std::min(t.find('<', i), t.size());
      if (abertos.empty()) {
        // Outside the document element only blanks may stand, both before and after it.
        for (std::size_t j = i; j < proximo; ++j) {
          if (!Branco(t[j])) return falha();
        }
      } else if (!TextoValido(t, i, proximo)) {
        return falha();
      }
      i = proximo;
      continue;
    }
    const std::string_view resto = t.substr(i);
    if (resto.starts_with("<!--")) {
      // Searching from i + 4 keeps the dashes that open the comment from also closing it, as they
      // would in "<!-->".
      const std::size_t fim = t.find("-->", i + 4);
      if (fim == npos) return falha();
      i = fim + 3;
      continue;
    }
    if (resto.starts_with("<![CDATA[")) {
      if (abertos.empty()) return falha();
      const std::size_t fim = t.find("]]>", i + 9);
      if (fim == npos) return falha();
      i = fim + 3;
      continue;
    }
    if (resto.starts_with("<?")) {
      const std::size_t fim = t.find("?>", i + 2);
      if (fim == npos) return falha();
      i = fim + 2;
      continue;
    }
    // Must come after the comment and CDATA tests, since both also begin with "<!" and would be
    // refused here.
    if (resto.starts_with("<!")) return falha();  // a document type declaration is not taken
    if (resto.starts_with("</")) {
      if (abertos.empty()) return falha();
      No& no = nos_[abertos.back()];
      std::size_t j = i + 2, dois_pontos = 0;
      const std::size_t nome = j;
      const bool lido = LerNomeQualificado(t, j, dois_pontos);
      // The names are compared as written, prefix included: "</b:x>" does not close "<a:x>", even
      // if both prefixes name the same namespace.
      if (!lido || t.substr(nome, j - nome) != t.substr(no.nome.inicio, no.nome.tamanho)) return falha();
      PularBrancos(t, j);
      if (j >= t.size() || t[j] != '>') return falha();
      no.inicio_fechamento = static_cast<std::uint32_t>(i);
      no.fim = static_cast<std::uint32_t>(j + 1);
      abertos.pop_back();
      if (abertos.empty()) raiz_fechada = true;
      i = j + 1;
      continue;
    }

    // A start tag.
    if (raiz_fechada) return falha();
    No no;
    no.inicio = static_cast<std::uint32_t>(i);
    std::size_t j = i + 1, dois_pontos = 0;
    if (!LerNomeQualificado(t, j, dois_pontos)) return falha();
    no.nome = {static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(j - i - 1),
               static_cast<std::uint32_t>(dois_pontos)};
    no.primeiro_atributo = static_cast<std::uint32_t>(atributos_.size());
    bool vazio = false;
    for (;;) {
      const std::size_t antes = j;
      PularBrancos(t, j);
      if (j >= t.size()) return falha();
      if (t[j] == '>') break;
      if (t[j] == '/') {
        if (j + 1 >= t.size() || t[j + 1] != '>') return falha();
        vazio = true;
        ++j;
        break;
      }
      // No blank was skipped and the tag has not ended, as in a="1"b="2".
      if (j == antes) return falha();  // attributes are separated by blanks
      // Tested before the attribute is added, so the 64th is accepted and the 65th refused.
      // Namespace declarations count as well.
      if (atributos_.size() - no.primeiro_atributo >= kAtributosMaximos) return falha();
      Atrib a;
      const std::size_t nome = j;
      if (!LerNomeQualificado(t, j, dois_pontos)) return falha();
      a.nome = {static_cast<std::uint32_t>(nome), static_cast<std::uint32_t>(j - nome),
                static_cast<std::uint32_t>(dois_pontos)};
      PularBrancos(t, j);
      if (j >= t.size() || t[j] != '=') return falha();
      ++j;
      PularBrancos(t, j);
      if (j >= t.size() || (t[j] != '"' && t[j] != '\'')) return falha();
      const std::size_t fecha = t.find(t[j], j + 1);
      if (fecha == npos || !TextoValido(t, j + 1, fecha)) return falha();
      a.valor = static_cast<std::uint32_t>(j + 1);
      a.tamanho_valor = static_cast<std::uint32_t>(fecha - j - 1);
      const std::string_view qualificado = t.substr(a.nome.inicio, a.nome.tamanho);
      for (std::size_t k = no.primeiro_atributo; k < atributos_.size(); ++k) {
        if (t.substr(atributos_[k].nome.inicio, atributos_[k].nome.tamanho) == qualificado) return falha();
      }
      atributos_.push_back(a);
      j = fecha + 1;
    }
    no.atributos = static_cast<std::uint32_t>(atributos_.size() - no.primeiro_atributo);
    // For both endings j is now on the ">", because the "/" branch moved one further; one past it
    // is the end of the start tag.
    no.fim_abertura = static_cast<std::uint32_t>(j + 1);
    const auto indice = static_cast<std::uint32_t>(nos_.size());
    if (!abertos.empty()) {
      no.pai = abertos.back();
      // The reference into nos_ is used only before the push_back below, which may move the list.
      // The index is already known, as the new element will take the next place.
      No& pai = nos_[no.pai];
      // Keeping the last child lets a new one be linked without walking its siblings, and the
      // chain stays in document order.
      if (pai.ultimo_filho == kSem) {
        pai.primeiro_filho = indice;
      } else {
        nos_[pai.ultimo_filho].proximo_irmao = indice;
      }
      pai.ultimo_filho = indice;
    }
    if (vazio) {
      no.inicio_fechamento = no.fim_abertura;
      no.fim = no.fim_abertura;
    }
    nos_.push_back(no);
    // Runs after the element and its attributes are stored, because it reads them through the
    // index. A declaration in the same tag therefore counts for the tag's own name, wherever it
    // stands among the attributes.
    if (!ResolverNomes(indice)) return falha();
    if (vazio) {
      if (abertos.empty()) raiz_fechada = true;
    } else {
      if (abertos.size() >= kProfundidadeMaxima) return falha();
      abertos.push_back(indice);
    }
    i = j + 1;
  }
  // Refuses a text that ends with elements still open, and one with no element at all.
  if (!abertos.empty() || nos_.empty()) return falha();
  return true;
}

bool ArvoreXml::Declaracao(std::uint32_t e, std::string_view prefixo, std::uint32_t& dono,
                           std::uint32_t& atributo) const {
  // Goes from the element outwards, so the nearest declaration wins over one of the same prefix
  // further out.
  for (std::uint32_t n = e; n != kSem; n = nos_[n].pai) {
    const No& no = nos_[n];
    for (std::uint32_t k = no.primeiro_atributo; k < no.primeiro_atributo + no.atributos; ++k) {
      const Nome& nome = atributos_[k].nome;
      const bool declara = prefixo.empty() ? nome.dois_pontos == 0 && Local(nome) == kXmlns
                                           : Prefixo(nome) == kXmlns && Local(nome) == prefixo;
      if (declara) {
        dono = n;
        atributo = k;
        return true;
      }
    }
  }
  return false;
}

bool ArvoreXml::ResolverNomes(std::uint32_t e) const {
  const No& no = nos_[e];
  std::uint32_t dono = 0, atributo = 0;
  const std::string_view prefixo = Prefixo(no.nome);
  if (prefixo == kXmlns) return false;
  if (!prefixo.empty() && prefixo != "xml") {
    // A prefix bound to an empty value counts as undeclared. The value is read only when
    // Declaracao answered true, since it sets atributo only then.
    if (!Declaracao(e, prefixo, dono, atributo) || atributos_[atributo].tamanho_valor == 0) return false;
  }
  for (std::uint32_t k = no.primeiro_atributo; k < no.primeiro_atributo + no.atributos; ++k) {
    const Atrib& a = atributos_[k];
    const std::string_view p = Prefixo(a.nome);
    if (p == kXmlns) {
      if (Local(a.nome) == "xml" || Local(a.nome) == kXmlns) {
        // "xmlns:xmlns" is refused whatever its value; "xmlns:xml" passes only with the namespace
        // fixed for that prefix.
        if (Local(a.nome) == kXmlns || texto_.substr(a.valor, a.tamanho_valor) != kNamespaceXml) return false;
      }
      continue;
    }
    if (p.empty() || p == "xml") continue;
    if (!Declaracao(e, p, dono, atributo) || atributos_[atributo].tamanho_valor == 0) return false;
  }
  return true;
}

std::size_t ArvoreXml::Filho(std::size_t e, std::string_view local) const {
  // This bound also catches kNenhum, the largest value, so lookups can be chained without testing
  // each step.
  if (e >= nos_.size()) return kNenhum;
  for (std::uint32_t f = nos_[e].primeiro_filho; f != kSem; f = nos_[f].proximo_irmao) {
    if (Local(nos_[f].nome) == local) return f;
  }
  return kNenhum;
}

std::size_t ArvoreXml::Proximo(std::size_t e) const {
  if (e >= nos_.size()) return kNenhum;
  const std::string_view local = Local(nos_[e].nome);
  for (std::uint32_t f = nos_[e].proximo_irmao; f != kSem; f = nos_[f].proximo_irmao) {
    if (Local(nos_[f].nome) == local) return f;
  }
  return kNenhum;
}

std::size_t ArvoreXml::Descendente(std::size_t e, std::string_view local) const {
  if (e >= nos_.size()) return kNenhum;
  // The elements inside `e` follow it in the list, up to the first that
  // starts after its end.
  const std::uint32_t fim = nos_[e].fim;
  for (std::size_t n = e; n < nos_.size() && nos_[n].inicio < fim; ++n) {
    if (Local(nos_[n].nome) == local) return n;
  }
  return kNenhum;
}

std::string_view ArvoreXml::NomeLocal(std::size_t e) const {
  return e < nos_.size() ? Local(nos_[e].nome) : std::string_view();
}

std::string ArvoreXml::Texto(std::size_t e) const {
  if (e >= nos_.size()) return {};
  // Cut at the end tag, which keeps the searches inside the element while offsets stay those of
  // the whole text. For an empty tag this end equals fim_abertura and the loop does not run.
  const std::string_view t = texto_.substr(0, nos_[e].inicio_fechamento);
  std::string saida;
  std::size_t i = nos_[e].fim_abertura;
  while (i < t.size()) {
    const std::size_t menor = t.find('<', i);
    const std::size_t fim = menor == npos ? t.size() : menor;
    // Text at any depth is gathered: "<a>x<b>y</b></a>" gives "xy" for a.
    AcrescentarDecodificado(t.substr(i, fim - i), false, saida);
    if (menor == npos) break;
    const std::string_view resto = t.substr(menor);
    if (resto.starts_with("<![CDATA[")) {
      const std::size_t fecha = t.find("]]>", menor + 9);
      // Copied without decoding, so "&amp;" inside a CDATA section stays as five characters. Ler
      // has already found each closing mark searched for in this loop.
      saida.append(t, menor + 9, fecha - menor - 9);
      i = fecha + 3;
    } else if (resto.starts_with("<!--")) {
      i = t.find("-->", menor + 4) + 3;
    } else if (resto.starts_with("<?")) {
      i = t.find("?>", menor + 2) + 2;
    } else {
      // A tag of an element inside: its quoted values may hold ">".
      std::size_t j = menor + 1;
      while (j < t.size() && t[j] != '>') {
        // Jumps to the matching quote, so the ">" in v="a>b" does not end the tag early.
        if (t[j] == '"' || t[j] == '\'') j = t.find(t[j], j + 1);
        ++j;
      }
      i = j + 1;
    }
  }
  // Trimmed after decoding, so blanks written as references or in CDATA are removed from the ends
  // too.
  return std::string(TrimBlanks(saida));
}

std::string ArvoreXml::Campo(std::size_t e, std::string_view local) const { return Texto(Filho(e, local)); }

std::string ArvoreXml::Atributo(std::size_t e, std::string_view local) const {
  if (e >= nos_.size()) return {};
  const No& no = nos_[e];
  for (std::uint32_t k = no.primeiro_atributo; k < no.primeiro_atributo + no.atributos; ++k) {
    const Atrib& a = atributos_[k];
    // Namespace declarations are passed over: asking for "a" does not return the value of
    // "xmlns:a". Other prefixes are ignored, and the first match in the tag is taken.
    if (Prefixo(a.nome) != kXmlns && !(a.nome.dois_pontos == 0 && Local(a.nome) == kXmlns) && Local(a.nome) == local) {
      std::string saida;
      AcrescentarDecodificado(texto_.substr(a.valor, a.tamanho_valor), true, saida);
      return saida;
    }
  }
  return {};
}

std::string ArvoreXml::DeclaracoesDeFora(std::uint32_t e) const {
  // Every prefix used by a name inside `e` whose declaration in scope lies
  // outside it (on an ancestor), each written once. The default namespace is
  // left as it is: an unprefixed name is well-formed without it, and the
  // part keeps the bytes it had.
  std::vector<std::string_view> feitos;
  std::string saida;
  auto precisa = [&](std::uint32_t n, std::string_view prefixo) {
    if (prefixo.empty() || prefixo == "xml" || prefixo == kXmlns) return;
    if (std::find(feitos.begin(), feitos.end(), prefixo) != feitos.end()) return;
    std::uint32_t dono = 0, atributo = 0;
    // The search starts at the element that uses the prefix, not at e, so a declaration made
    // between the two is found first.
    if (!Declaracao(n, prefixo, dono, atributo)) return;
    // Declared at `e` or inside it: the subtree carries it already.
    if (nos_[dono].inicio >= nos_[e].inicio && nos_[dono].inicio < nos_[e].fim) return;
    // Noted only when written. A prefix that one child declares for itself may still be needed
    // from outside by a sibling, and must not be skipped then.
    feitos.push_back(prefixo);
    const Atrib& a = atributos_[atributo];
    std::string uri;
    // Decoded and then escaped again because the quotes may change: a value written as 'x"y' has
    // to become "x&quot;y".
    AcrescentarDecodificado(texto_.substr(a.valor, a.tamanho_valor), true, uri);
    saida += " xmlns:" + std::string(prefixo) + "=\"";
    saida += EscaparAtributo(uri);
    saida += '"';
  };
  const std::uint32_t fim = nos_[e].fim;
  for (std::uint32_t n = e; n < nos_.size() && nos_[n].inicio < fim; ++n) {
    const No& no = nos_[n];
    precisa(n, Prefixo(no.nome));
    for (std::uint32_t k = no.primeiro_atributo; k < no.primeiro_atributo + no.atributos; ++k) {
      precisa(n, Prefixo(atributos_[k].nome));
    }
  }
  return saida;
}

void ArvoreXml::AcrescentarElemento(std::uint32_t e, std::string& saida) const {
  const No& no = nos_[e];
  const std::size_t depois_do_nome = no.nome.inicio + no.nome.tamanho;
  // The declarations go directly after the name, each starting with its own blank, and the rest
  // follows unchanged: "<a:R id='1'>" becomes "<a:R xmlns:a="..." id='1'>". None can repeat an
  // attribute of the tag, as those made by the element itself are left out.
  saida.append(texto_, no.inicio, depois_do_nome - no.inicio);
  saida += DeclaracoesDeFora(e);
  saida.append(texto_, depois_do_nome, no.fim - depois_do_nome);
}

std::string ArvoreXml::Elemento(std::size_t e) const {
  if (e >= nos_.size()) return {};
  std::string saida;
  AcrescentarElemento(static_cast<std::uint32_t>(e), saida);
  return saida;
}

std::string ArvoreXml::Conteudo(std::size_t e) const {
  if (e >= nos_.size()) return {};
  const No& no = nos_[e];
  std::string saida;
  std::size_t i = no.fim_abertura;
  // Copies in turn the text before a child and the child itself, completed on its own. i marks how
  // far the original has been copied, so comments and blanks between children are kept.
  for (std::uint32_t f = no.primeiro_filho; f != kSem; f = nos_[f].proximo_irmao) {
    saida.append(texto_, i, nos_[f].inicio - i);
    AcrescentarElemento(f, saida);
    i = nos_[f].fim;
  }
  // What follows the last child, or the whole content when there are no children; the length is
  // zero for an empty tag.
  saida.append(texto_, i, no.inicio_fechamento - i);
  return saida;
}

}  // namespace orvo
