// The events the engine holds for the current batch, filed by type in four
// containers (initial, table, non-periodic, periodic events) whose lists are
// always walked in a fixed order, and the generated-event list (Gerados) that
// tells, after each load, every held event with its file and signed text.
//
// Owned by the engine; owns its events. Used from the command's thread only.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "esocial/conversao_esocial.h"
#include "esocial/esocial_evento.h"

namespace orvo {

class EsocialEngine;

// One held event as listed after a load.
struct GeradosCollectionItem {
  TipoEvento tipo_evento = TipoEvento::teErro;
  std::string path_nome;  // the event file's path without ".xml"
  std::string id_evento;  // the event's Id after "ID", its letters A-Z and digits ("ID" + id_evento is the Id)
  const EsocialEvento* evento = nullptr;

  // XML is the event's held text (engine text form).
  const std::string& XML() const { return evento->XML(); }
};

// IdSemPrefixo returns an event Id without its leading "ID", keeping the
// characters 0-9 and A-Z: the form of GeradosCollectionItem::id_evento and
// of the event file names.
std::string IdSemPrefixo(std::string_view id);

class Eventos {
 public:
  explicit Eventos(EsocialEngine& engine) : engine_(engine) {}
  Eventos(const Eventos&) = delete;
  Eventos& operator=(const Eventos&) = delete;

  // Clear drops every held event and the generated-event list.
  void Clear();

  // LoadFromStream reads all bytes of the stream (UTF-8 text; a signed event
  // is held as its bytes) and loads them with LoadFromString.
  bool LoadFromStream(std::istream& stream);

  // LoadFromString loads a batch document (its "evento" elements) or one or
  // more bare "eSocial" documents: each recognised event is filed, signed when
  // unsigned, validated, and then every held event is saved and listed.
  // Returns whether any event is held; false when no piece was found. Errors
  // of signing, validation and file writing propagate.
  bool LoadFromString(std::string_view texto);

  // PecasParaAssinar lists, in order, the pieces of `texto` that
  // LoadFromString would sign: those of a known type not signed yet.
  std::vector<std::string> PecasParaAssinar(std::string_view texto) const;

  // SaveToFiles lists every held event in Gerados, in container order, and
  // writes each event's file when it is new or its text changed.
  void SaveToFiles();

  const std::vector<GeradosCollectionItem>& Gerados() const { return gerados_; }

  // UltimosCarregados lists the events the last LoadFromString filed, in the
  // order it filed them.
  const std::vector<const EsocialEvento*>& UltimosCarregados() const { return ultimos_; }

  // Count is the number of held events.
  std::size_t Count() const;

  // EventosEmOrdem returns the held events with their types in container
  // order (the order of files, Gerados and batch documents).
  std::vector<std::pair<TipoEvento, const EsocialEvento*>> EventosEmOrdem() const;

 private:
  // Pecas cuts a text into the event documents LoadFromString routes.
  static std::vector<std::string> Pecas(std::string_view texto);
  void Rotear(const std::string& peca);

  EsocialEngine& engine_;
  std::map<TipoEvento, std::vector<std::unique_ptr<EsocialEvento>>> listas_;
  // Listed is what gerados_ holds, in the folder `pasta_gerados_`; filed
  // since are the events filed after it was made, listed by the next
  // SaveToFiles, which adds them at the end when their types come last
  // (one batch's events are of one type) instead of walking every event.
  bool AcrescentarNovos(const std::string& pasta);
  void AcrescentarCada(const std::string& pasta);
  // Listar writes the i-th event of its type to its file in `pasta`, unless
  // that file already holds this revision of it, and lists it in gerados_.
  void Listar(const std::string& pasta, TipoEvento tipo, const EsocialEvento* evento, int i);

  std::vector<GeradosCollectionItem> gerados_;
  bool gerados_em_dia_ = false;  // gerados_ lists every held event but novos_
  std::string pasta_gerados_;
  std::vector<std::pair<TipoEvento, const EsocialEvento*>> novos_;
  std::map<TipoEvento, int> listados_;  // events of each type in gerados_
  std::vector<const EsocialEvento*> ultimos_;
  std::map<std::string, std::uint64_t> gravados_;  // event file path -> revision of the text written there
};

}  // namespace orvo
