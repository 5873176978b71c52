#include "security/schema_cache.h"

#include <system_error>

#include "platform/file_stamp.h"

namespace orvo {
namespace fs = std::filesystem;

SchemaCache& SchemaCache::Instancia() {
  static SchemaCache cache;
  return cache;
}

// Carimbar reads a file's modification time and size with one call to the
// system; a missing file has no stamp.
SchemaCache::Carimbo SchemaCache::Carimbar(const fs::path& arquivo) {
  return Carimbo{arquivo, ReadFileStamp(arquivo)};
}

bool SchemaCache::Mudou(const Entrada& entrada) {
  for (const Carimbo& carimbo : entrada.carimbos) {
    if (!(Carimbar(carimbo.arquivo) == carimbo)) return true;
  }
  return false;
}

SchemaCache::Resultado SchemaCache::Obter(const std::string& caminho) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto agora = std::chrono::steady_clock::now();
  auto it = entradas_.find(caminho);
  if (it != entradas_.end()) {
    Entrada& entrada = it->second;
    if (agora - entrada.verificado < intervalo_verificacao_) return {entrada.schema, {}, true};
    if (!Mudou(entrada)) {
      entrada.verificado = agora;
      return {entrada.schema, {}, true};
    }
  }

  if (!InicializarLibXml2()) return {nullptr, kErroInicializarLibXml2};
  std::error_code ec;
  const std::string absoluto = fs::absolute(caminho, ec).lexically_normal().string();
  xmlResetLastError();
  SchemaFileScope escopo(absoluto);
  const Carimbo principal = Carimbar(absoluto);  // taken before parsing: a change during the parse shows next time
  XmlSchemaParserCtxtPtr contexto(xmlSchemaNewParserCtxt(absoluto.c_str()));
  if (contexto == nullptr) {
    return {nullptr, MensagemErroLibXml2("Error: não foi possivel criar um contexto de validação para o Schema")};
  }
  std::shared_ptr<xmlSchema> schema(xmlSchemaParse(contexto.get()), Deleter<xmlSchemaFree>());
  if (schema == nullptr) return {nullptr, MensagemErroLibXml2("Erro: Schema inválido")};

  Entrada entrada{schema, {principal}, agora};
  for (const fs::path& arquivo : escopo.files()) {
    if (arquivo != absoluto) entrada.carimbos.push_back(Carimbar(arquivo));
  }
  entradas_[caminho] = std::move(entrada);
  return {schema, {}, false};
}

bool SchemaCache::ArquivoExiste(const std::string& caminho) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entradas_.find(caminho);
    if (it != entradas_.end() && std::chrono::steady_clock::now() - it->second.verificado < intervalo_verificacao_) {
      return true;
    }
  }
  std::error_code ec;
  return fs::is_regular_file(caminho, ec);
}

void SchemaCache::Limpar() {
  std::lock_guard<std::mutex> lock(mutex_);
  entradas_.clear();
}

}  // namespace orvo
