// Text functions that cut and inspect XML without parsing it: the SOAP
// answers, the return documents and the events are handled as text where
// they are only cut or assembled. Every function works on bytes (UTF-8 or
// the engine's one-byte-per-character form) and none of them fails: an
// absent element or declaration gives an empty or unchanged result.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

inline constexpr std::string_view kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// DeclaraUTF8 answers whether the first 50 characters, lower-cased, contain
// "encoding" and their first "utf-8" comes after the first "encoding".
bool DeclaraUTF8(std::string_view texto);

// ExtrairElementoXml returns the content of the first element named `chave`
// in `texto` (the whole element, tags included, with `manter_chave`), or an
// empty text.
//
// The start tag is the first "<" + chave followed by a blank or ">" (a longer
// name does not match). The end is the first "/" + chave (with
// `manter_chave`) or "/" + chave + ">" (without) anywhere in the text, so an
// element holding a nested element of the same name is cut at the inner end.
// With `ignorar_caixa` the search ignores ASCII letter case; the result is
// always cut from `texto` itself. When no end is found and
// `procurar_prefixo`, the element is looked up again under the namespace
// prefix written before the first ":" + chave (case-sensitive), e.g. the key
// "Result" finds "<a:Result>".
std::string ExtrairElementoXml(std::string_view texto, std::string_view chave, bool manter_chave, bool ignorar_caixa,
                               bool procurar_prefixo);

// DecodificarEntidadesXml replaces the predefined XML entities, "&#39;",
// "&#45;", "&apos;" and the named Portuguese letters by their characters
// (UTF-8), one entity after the other, each over the whole text; so
// "&amp;lt;" ends as "<". Other entities are left as written.
std::string DecodificarEntidadesXml(std::string_view texto);

// LerReferenciaXml reads the character or entity reference that starts at
// `pos` (an "&"): one of the five predefined entities, or "&#" decimal or
// "&#x" hexadecimal digits naming a character XML allows. It appends the
// character as UTF-8 to `saida`, moves `pos` past the ";" and answers true;
// anything else leaves both as they were and answers false.
bool LerReferenciaXml(std::string_view texto, std::size_t& pos, std::string& saida);

// DecodeBasicEntities replaces only "&amp;", "&lt;", "&gt;", "&quot;" and
// "&#39;", in the same way and order as DecodificarEntidadesXml.
std::string DecodeBasicEntities(std::string_view texto);

// GarantirXmlUTF8 returns `texto` unchanged when DeclaraUTF8 holds, otherwise
// `texto` with the declaration <?xml version="1.0" encoding="UTF-8"?> in front.
std::string GarantirXmlUTF8(std::string_view texto);

// RetirarDeclaracaoXml removes the XML declaration: the text from the first
// "<?" through the first "?>" after it. Its first occurrence is removed, or
// every occurrence of that exact text when `todas`. A text without a complete
// declaration is returned unchanged.
std::string RetirarDeclaracaoXml(std::string_view texto, bool todas);

// XmlAssinado tells whether `texto` holds "<signature" in any letter case
// (an unprefixed signature element).
bool XmlAssinado(std::string_view texto);

}  // namespace orvo
