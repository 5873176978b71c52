// Support subcommands for one event document: `assinar` signs it with the
// chosen certificate as the event loader would, `validar` checks it against
// its schema. Shared pieces: reading the document and naming its event.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// RunAssinar: assinar ENTRADA.xml [-o SAIDA.xml]. Exit 0 signed, 1 the
// signer refused the document, 2 usage, file, certificate or other error.
int RunAssinar(const std::vector<std::string>& args);

// RunValidar: validar ENTRADA.xml [--schema ARQUIVO.xsd]. Exit 0 valid,
// 1 invalid (reason on stderr), 2 usage or other error.
int RunValidar(const std::vector<std::string>& args);

// LerArgumentos reads "ENTRADA [opcao VALOR]" (in either order) into
// entrada and valor; false for a missing ENTRADA or any other argument.
bool LerArgumentos(const std::vector<std::string>& args, const std::string& opcao, std::string& entrada,
                   std::string& valor);

// LerDocumento returns the bytes of a file (the engine text form of the
// document); raises std::runtime_error naming the file when it cannot be read.
std::string LerDocumento(const std::string& caminho);

// ElementoDoEvento returns the element name of the event in xml (the element
// that carries the Id, looked up in the event-type table); raises
// std::runtime_error when the event is not recognised.
std::string ElementoDoEvento(const std::string& xml);

}  // namespace orvo
