// Fuzz target: eSocial's answer to a batch query. The input is read as the
// query does with the service's answer (the ConsultarLoteEventosResult
// element found as XML or else cut out, taken as UTF-8 or else Windows-1252),
// and also handed to LerRetConsultaLote as it is. LerRetConsultaLote
// promises never to raise: an exception escaping it ends the run. Every
// totalizer's file name made from the answer must stay one plain name in the
// files folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "util/xml_helpers.h"
#include "webservices/arvore_xml.h"
#include "webservices/consulta_lote.h"

namespace {

void CheckNomesDeArquivo(const orvo::RetConsultaLote& ret) {
  for (const orvo::RetEventosCollectionItem& ev : ret.ret_eventos) {
    for (const orvo::TotItem& tot : ev.tot) {
      const std::string nome = orvo::NomeArquivoSeguro(ev.id + "-" + tot.tipo + ".xml");
      const std::filesystem::path caminho(nome);
      orvo::fuzz::Check(nome.find('\0') == std::string::npos && !caminho.has_parent_path() &&
                            caminho.filename() == caminho && nome != "." && nome != "..",
                        "a totalizer's file name is not one plain name");
    }
  }
}

// Each event's part of a well-formed answer stands on its own.
void CheckPartes(const orvo::RetConsultaLote& ret) {
  for (const orvo::RetEventosCollectionItem& ev : ret.ret_eventos) {
    if (ev.xml.empty()) continue;
    orvo::ArvoreXml parte;
    orvo::fuzz::Check(parte.Ler(ev.xml), "an event's part of the answer is not well-formed on its own");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);

  orvo::RetConsultaLote direto;
  orvo::LerRetConsultaLote(entrada, direto);
  CheckNomesDeArquivo(direto);

  // As the service's answer is read: found as XML when it is well-formed
  // UTF-8 (the result's content with its prefix declarations), else cut out
  // as text.
  std::string resultado;
  orvo::ArvoreXml arvore;
  if (orvo::IsValidUtf8(entrada) && arvore.Ler(entrada)) {
    const std::size_t e = arvore.Descendente(arvore.Raiz(), "ConsultarLoteEventosResult");
    if (e != orvo::ArvoreXml::kNenhum) resultado = arvore.Conteudo(e);
  }
  if (resultado.empty()) resultado = orvo::ExtrairElementoXml(entrada, "ConsultarLoteEventosResult", false, true, true);
  if (resultado.empty()) return 0;
  const std::string texto = orvo::IsValidUtf8(resultado) ? resultado : orvo::Cp1252ToUtf8(resultado);
  orvo::RetConsultaLote ret;
  orvo::LerRetConsultaLote(texto, ret);
  CheckNomesDeArquivo(ret);
  CheckPartes(ret);
  return 0;
}
