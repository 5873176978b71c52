// ArvoreXml: an eSocial answer read as XML allows it to be written. Elements
// are found by their local name whatever their prefix, every prefix must be
// declared in scope, attributes are taken by name in any order and with
// either quote, and character and entity references are decoded once, in the
// text of the one field or attribute read. Each element keeps where it lies in
// the text, so a part of the answer is handed on byte for byte, with the
// namespace declarations it needs to stand on its own.
//
// The tree refers to the text it was read from, which must outlive it and stay
// unchanged. A text with a document type declaration, an undeclared prefix, an
// unknown entity or any other fault of well-formedness is refused as a whole,
// and so is one nested deeper than 256 elements or with an element of more
// than 64 attributes.
// Not thread-safe; each reader uses its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class ArvoreXml {
 public:
  // The index of no element.
  static constexpr std::size_t kNenhum = static_cast<std::size_t>(-1);

  // Ler reads `texto` (UTF-8, a byte-order mark and an XML declaration allowed
  // in front); false, with an empty tree, when it is not well-formed XML.
  bool Ler(std::string_view texto);

  // The document element, or kNenhum before a successful Ler.
  std::size_t Raiz() const { return nos_.empty() ? kNenhum : 0; }

  // Filho is the first child element of `e` named `local`; Proximo the next
  // sibling after `e` with the same local name; Descendente the first element
  // named `local` in document order among `e` itself and everything inside it.
  // Each gives kNenhum when there is none or `e` is kNenhum.
  std::size_t Filho(std::size_t e, std::string_view local) const;
  std::size_t Proximo(std::size_t e) const;
  std::size_t Descendente(std::size_t e, std::string_view local) const;

  std::string_view NomeLocal(std::size_t e) const;

  // Texto is the character data inside `e` (CDATA sections included, markup
  // left out) with its references decoded, trimmed of blanks at both ends.
  // Campo is the Texto of the child `local`; both are empty when absent.
  std::string Texto(std::size_t e) const;
  std::string Campo(std::size_t e, std::string_view local) const;

  // The decoded value of the attribute of `e` whose local name is `local`;
  // empty when absent.
  std::string Atributo(std::size_t e, std::string_view local) const;

  // Elemento is the text of `e`, its tags included, as written, with the
  // declarations of the namespace prefixes it uses that are declared outside
  // it added to its start tag (the default namespace is not carried over).
  // Conteudo is the text between its tags as written, each element at its
  // top level completed in the same way.
  std::string Elemento(std::size_t e) const;
  std::string Conteudo(std::size_t e) const;

 private:
  struct Nome {
    std::uint32_t inicio = 0;  // offset of the qualified name in the text
    std::uint32_t tamanho = 0;
    std::uint32_t dois_pontos = 0;  // offset of ":" within the name, 0 when unprefixed
  };
  struct Atrib {
    Nome nome;
    std::uint32_t valor = 0;  // offset of the value, quotes excluded
    std::uint32_t tamanho_valor = 0;
  };
  struct No {
    Nome nome;
    std::uint32_t inicio = 0;             // "<" of the start tag
    std::uint32_t fim_abertura = 0;       // just past the start tag
    std::uint32_t inicio_fechamento = 0;  // "<" of the end tag (fim_abertura for an empty tag)
    std::uint32_t fim = 0;                // just past the element
    std::uint32_t pai = kSem;
    std::uint32_t primeiro_filho = kSem;
    std::uint32_t ultimo_filho = kSem;
    std::uint32_t proximo_irmao = kSem;
    std::uint32_t primeiro_atributo = 0;
    std::uint32_t atributos = 0;
  };
  static constexpr std::uint32_t kSem = UINT32_MAX;

  std::string_view Prefixo(const Nome& n) const;
  std::string_view Local(const Nome& n) const;
  // Declaracao finds the declaration of `prefixo` ("" the default namespace)
  // in scope at `e`: the element that makes it and the attribute; false when
  // none does.
  bool Declaracao(std::uint32_t e, std::string_view prefixo, std::uint32_t& dono, std::uint32_t& atributo) const;
  bool ResolverNomes(std::uint32_t e) const;
  // The declarations `e` needs from outside itself, as attribute text.
  std::string DeclaracoesDeFora(std::uint32_t e) const;
  // Appends the text of `e` with those declarations in its start tag.
  void AcrescentarElemento(std::uint32_t e, std::string& saida) const;

  std::string_view texto_;
  std::vector<No> nos_;
  std::vector<Atrib> atributos_;
};

}  // namespace orvo
