// Parsed XML schemas kept per file path for the life of the process.
//
// Parsing an eSocial schema (with the signature schema it imports) costs far
// more than validating one event against it, so each schema is parsed once and
// parsed again when the schema file, or a file it includes or imports,
// changes (size or modification time). The files are looked at no more often
// than once per verification interval (a second for the process-wide cache),
// so a replaced schema takes effect within that time. Thread-safe: lookups
// and parses are serialised by one mutex; a schema handed out stays alive
// while a caller validates with it, even if a newer version replaces it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_stamp.h"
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

  explicit SchemaCache(std::chrono::milliseconds intervalo_verificacao = std::chrono::seconds(1))
      : intervalo_verificacao_(intervalo_verificacao) {}

  // Instancia returns the process-wide cache.
  static SchemaCache& Instancia();

  // Obter returns the parsed schema of the file at caminho (cached under the
  // path as given), parsing it when it is not cached or has changed. On
  // failure the schema is null and erro holds
  // "Error: não foi possivel criar um contexto de validação para o Schema" or
  // "Erro: Schema inválido" with libxml2's error text.
  Resultado Obter(const std::string& caminho);

  // ArquivoExiste answers whether caminho names a regular file. A schema
  // cached under caminho whose files were looked at within the verification
  // interval counts as present without looking again.
  bool ArquivoExiste(const std::string& caminho);

  // Limpar forgets every cached schema.
  void Limpar();

 private:
  struct Carimbo {
    std::filesystem::path arquivo;
    std::optional<FileStamp> stamp;  // none while the file is missing
    bool operator==(const Carimbo&) const = default;
  };
  struct Entrada {
    std::shared_ptr<xmlSchema> schema;
    std::vector<Carimbo> carimbos;  // the schema file and every file it read
    std::chrono::steady_clock::time_point verificado;  // when carimbos were last compared
  };

  static Carimbo Carimbar(const std::filesystem::path& arquivo);
  static bool Mudou(const Entrada& entrada);

  const std::chrono::milliseconds intervalo_verificacao_;
  std::mutex mutex_;
  std::map<std::string, Entrada, std::less<>> entradas_;  // guarded by mutex_, keyed by the path as given
};

}  // namespace orvo
