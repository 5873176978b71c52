#include "security/schema_cache.h"

#include <sys/stat.h>

#include <system_error>

namespace orvo {
namespace fs = std::filesystem;

SchemaCache& SchemaCache::Instancia() {
  static SchemaCache cache;
  return cache;
}

// Carimbar reads a file's modification time and size with one stat (a
// missing file gets size -1).
SchemaCache::Carimbo SchemaCache::Carimbar(const fs::path& arquivo) {
  Carimbo carimbo{arquivo};
  struct stat info {};
  if (::stat(arquivo.c_str(), &info) == 0) {
    carimbo.modificado_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    carimbo.tamanho = static_cast<std::int64_t>(info.st_size);
  }
  return carimbo;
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
