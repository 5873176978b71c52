// Parsed XML schemas kept per file path for the life of the process.
//
// Parsing an eSocial schema (with the signature schema it imports) costs far
// more than validating one event against it, so each schema is parsed once and
// parsed again only when the schema file, or a file it includes or imports,
// changes (size or modification time). Thread-safe: lookups and parses are
// serialised by one mutex; a schema handed out stays alive while a caller
// validates with it, even if a newer version replaces it in the cache.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "security/lib_xml2.h"

namespace orvo {

class SchemaCache {
 public:
  // Result of a lookup: a schema, or null with the reason in erro.
  struct Resultado {
    std::shared_ptr<xmlSchema> schema;
    std::string erro;
    bool reaproveitado = false;  // true when no parse was needed
  };

  // Instancia returns the process-wide cache.
  static SchemaCache& Instancia();

  // Obter returns the parsed schema of the file at caminho, parsing it when it
  // is not cached or has changed. On failure the schema is null and erro holds
  // "Error: não foi possivel criar um contexto de validação para o Schema" or
  // "Erro: Schema inválido" with libxml2's error text. libxml2 must be
  // initialised.
  Resultado Obter(const std::filesystem::path& caminho);

  // Limpar forgets every cached schema.
  void Limpar();

 private:
  struct Carimbo {
    std::filesystem::path arquivo;
    std::filesystem::file_time_type modificado;
    std::uintmax_t tamanho = 0;
    bool operator==(const Carimbo&) const = default;
  };
  struct Entrada {
    std::shared_ptr<xmlSchema> schema;
    std::vector<Carimbo> carimbos;  // the schema file and every file it read
  };

  static Carimbo Carimbar(const std::filesystem::path& arquivo);
  static bool Mudou(const Entrada& entrada);

  std::mutex mutex_;
  std::map<std::string, Entrada> entradas_;  // guarded by mutex_, keyed by absolute path
};

}  // namespace orvo
