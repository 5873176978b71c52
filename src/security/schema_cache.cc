#include "security/schema_cache.h"

#include <system_error>

namespace orvo {
namespace fs = std::filesystem;

SchemaCache& SchemaCache::Instancia() {
  static SchemaCache cache;
  return cache;
}

SchemaCache::Carimbo SchemaCache::Carimbar(const fs::path& arquivo) {
  std::error_code ec;
  Carimbo carimbo{arquivo, fs::last_write_time(arquivo, ec), 0};
  if (ec) carimbo.modificado = fs::file_time_type::min();
  carimbo.tamanho = fs::file_size(arquivo, ec);
  if (ec) carimbo.tamanho = static_cast<std::uintmax_t>(-1);
  return carimbo;
}

bool SchemaCache::Mudou(const Entrada& entrada) {
  for (const Carimbo& carimbo : entrada.carimbos) {
    if (!(Carimbar(carimbo.arquivo) == carimbo)) return true;
  }
  return false;
}

SchemaCache::Resultado SchemaCache::Obter(const fs::path& caminho) {
  std::error_code ec;
  const std::string chave = fs::absolute(caminho, ec).lexically_normal().string();

  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entradas_.find(chave);
  if (it != entradas_.end() && !Mudou(it->second)) return {it->second.schema, {}, true};

  xmlResetLastError();
  SchemaFileScope escopo(chave);
  const Carimbo principal = Carimbar(chave);  // taken before parsing: a change during the parse shows next time
  XmlSchemaParserCtxtPtr contexto(xmlSchemaNewParserCtxt(chave.c_str()));
  if (contexto == nullptr) {
    return {nullptr, MensagemErroLibXml2("Error: não foi possivel criar um contexto de validação para o Schema")};
  }
  std::shared_ptr<xmlSchema> schema(xmlSchemaParse(contexto.get()), Deleter<xmlSchemaFree>());
  if (schema == nullptr) return {nullptr, MensagemErroLibXml2("Erro: Schema inválido")};

  Entrada entrada{schema, {principal}};
  for (const fs::path& arquivo : escopo.files()) {
    if (arquivo != chave) entrada.carimbos.push_back(Carimbar(arquivo));
  }
  entradas_[chave] = std::move(entrada);
  return {schema, {}, false};
}

void SchemaCache::Limpar() {
  std::lock_guard<std::mutex> lock(mutex_);
  entradas_.clear();
}

}  // namespace orvo
