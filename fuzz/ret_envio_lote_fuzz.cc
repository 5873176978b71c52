// Fuzz target: eSocial's answer to a batch submission. The input is read as
// the submission does with the service's answer (the EnviarLoteEventosResult
// element found as XML or else cut out, taken as UTF-8 or else Windows-1252),
// and also handed to LerRetEnvioLote as it is. LerRetEnvioLote promises
// never to raise: an exception escaping it ends the run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "util/xml_helpers.h"
#include "webservices/arvore_xml.h"
#include "webservices/envio_lote.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);

  orvo::RetEnvioLote direto;
  orvo::LerRetEnvioLote(entrada, direto);

  // As the service's answer is read: found as XML when it is well-formed
  // UTF-8 (the result's content with its prefix declarations), else cut out
  // as text.
  std::string resultado;
  orvo::ArvoreXml arvore;
  if (orvo::IsValidUtf8(entrada) && arvore.Ler(entrada)) {
    const std::size_t e = arvore.Descendente(arvore.Raiz(), "EnviarLoteEventosResult");
    if (e != orvo::ArvoreXml::kNenhum) resultado = arvore.Conteudo(e);
  }
  if (resultado.empty()) resultado = orvo::ExtrairElementoXml(entrada, "EnviarLoteEventosResult", false, true, true);
  if (resultado.empty()) return 0;
  const std::string texto = orvo::IsValidUtf8(resultado) ? resultado : orvo::Cp1252ToUtf8(resultado);
  orvo::RetEnvioLote ret;
  orvo::LerRetEnvioLote(texto, ret);
  return 0;
}
