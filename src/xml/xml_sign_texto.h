// Text steps of the XML signer that work on the document before libxml2 sees
// it: the XML declaration, line breaks and the
// search for the signed reference. All work on the engine text form (UTF-8
// bytes) and all searches are case-sensitive unless stated.
#pragma once

#include <string>
#include <string_view>

#include "util/xml_helpers.h"  // DeclaraUTF8, kDeclaracaoUTF8

namespace orvo {

// DeclaracaoXML returns the XML declaration of texto: from the first "<?xml"
// followed by a blank to the first "?>" after it, both included; empty when
// there is none. A processing instruction is not a declaration.
std::string DeclaracaoXML(std::string_view texto);

// RemoverDeclaracaoXML removes the first occurrence of texto's declaration.
std::string RemoverDeclaracaoXML(std::string_view texto);

// RemoverQuebrasDeLinha removes every CR and LF.
std::string RemoverQuebrasDeLinha(std::string_view texto);

// LocalizarURI returns the value of the first id_attr + "=" found from the
// first "<" + doc_element (from the start when doc_element is empty): the text
// between the first double quote at or after the match's third character and
// the next one. Empty when "<" + doc_element or the attribute is not found, or
// the value is empty. Raises EngineException "Não encontrei inicio do URI:
// aspas inicial" / "... aspas final" when a quote is missing.
std::string LocalizarURI(std::string_view texto, std::string_view doc_element, std::string_view id_attr);

// NomeLocal returns the part of a qualified name after its first ":".
std::string_view NomeLocal(std::string_view nome);

}  // namespace orvo
