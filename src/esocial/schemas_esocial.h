// Where the event schemas are found. Each layout's event schemas either lie
// in a Schemas folder under flat names ("evtAdmissao-v_S_01_02_00.xsd"), or
// sit in a subfolder named after the layout holding its package as eSocial
// publishes it ("v_S_01_03_00/evtAdmissao.xsd", with that layout's own
// tipos.xsd). Two Schemas folders are searched: the program folder's (or the
// engine's setting), then the per-user one, where a user can install a
// package beside a read-only installation. File and folder names are
// compared without regard to letter case.
//
// Stateless; every call looks at the file system. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "esocial/conversao_esocial.h"

namespace orvo {

// PastasSchemas lists the Schemas folders searched, in order: `programa`
// (with or without its trailing separator), then UserSchemasFolder() unless
// it is the same folder. Raises SettingsError for a malformed settings file.
std::vector<std::string> PastasSchemas(const std::string& programa);

// LocalizarSchema finds the schema of event `evento` ("evtAdmissao") of
// layout `versao` ("v_S_01_03_00"): in each folder in order, first the flat
// name <folder>/<evento>-<versao>.xsd, then <folder>/<versao>/<evento>.xsd.
// Empty when no folder has it.
std::optional<std::string> LocalizarSchema(const std::vector<std::string>& pastas, std::string_view evento,
                                           std::string_view versao);

// ArquivoSchemaEvento is LocalizarSchema for the schema, or, when no folder
// has it, the flat name in the first folder: the file whose absence the
// validator reports.
std::string ArquivoSchemaEvento(const std::vector<std::string>& pastas, EsocialSchema schema, std::string_view versao);

// TiposEnviados lists the rows of the event types the agent sends in layout
// `versao` (those filed in a container), in table order; a layout the table
// does not know is taken as the newest one it knows.
std::vector<RegistroTipoEvento> TiposEnviados(std::string_view versao);

// The schemas of one layout as found in the folders.
struct SituacaoLeiaute {
  std::string versao;                 // "v_S_01_03_00"
  std::vector<std::string> pastas;    // where its schemas were found, in search order
  std::size_t total = 0;              // event types the agent sends in this layout
  std::vector<std::string> ausentes;  // codes of those without a schema ("S-2555")

  bool Completo() const { return total > 0 && ausentes.empty(); }
  bool Ausente() const { return pastas.empty(); }
};

// SituacaoLeiautes reports every layout the table knows, and any other
// layout subfolder found in the folders, oldest first.
std::vector<SituacaoLeiaute> SituacaoLeiautes(const std::vector<std::string>& pastas);

// PareceLeiaute answers whether a name has the form of a layout version,
// "v_S_" followed by digits and "_" ("v_S_01_03_00").
bool PareceLeiaute(std::string_view nome);

}  // namespace orvo
