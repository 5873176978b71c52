// Fuzz target: eSocial's answer to a batch submission. The input is read as
// the submission does with the service's answer (the EnviarLoteEventosResult
// element cut out, taken as UTF-8 or else Windows-1252, entities decoded),
// and also handed to LerRetEnvioLote as it is. LerRetEnvioLote promises
// never to raise: an exception escaping it ends the run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "util/xml_helpers.h"
#include "webservices/envio_lote.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);

  orvo::RetEnvioLote direto;
  orvo::LerRetEnvioLote(entrada, direto);

  const std::string resultado = orvo::ExtrairElementoXml(entrada, "EnviarLoteEventosResult", false, true, true);
  if (resultado.empty()) return 0;
  const std::string texto = orvo::IsValidUtf8(resultado) ? resultado : orvo::Cp1252ToUtf8(resultado);
  orvo::RetEnvioLote ret;
  orvo::LerRetEnvioLote(orvo::DecodificarEntidadesXml(texto), ret);
  return 0;
}
