// One eSocial event held by the engine: its text, its id, and the load step
// that signs an unsigned event and validates it against its schema.
//
// The text is held in the engine text form: bytes each read as one
// Windows-1252 character. An event arrives as its document in that code page;
// signing gives the signer the document as UTF-8 and holds the signed
// document's UTF-8 bytes, one byte per character, which is the form the
// commands store back on the HR back-end.
//
// Owned by the engine's event container; keeps a non-owning reference to the
// engine, which outlives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "esocial/assinatura_evento.h"
#include "esocial/conversao_esocial.h"
#include "security/doc_ssl.h"

namespace orvo {

class EsocialEngine;

class EsocialEvento {
 public:
  explicit EsocialEvento(EsocialEngine& engine) : engine_(engine) {}
  EsocialEvento(const EsocialEvento&) = delete;
  EsocialEvento& operator=(const EsocialEvento&) = delete;

  const std::string& Id() const { return id_; }
  void SetId(std::string id) { id_ = std::move(id); }
  const std::string& XML() const { return xml_; }
  // Revisao changes whenever the text does; no two texts held in this
  // process share one.
  std::uint64_t Revisao() const { return revisao_; }

  // SetXML stores the text and, when it is not signed yet, signs it, reads its
  // Id and validates it against its schema (AssinarEValidarEvento), or takes
  // the outcome of that step from the engine's pre-signing when it ran ahead
  // for the same text. The text stays stored (unsigned, or signed) when a
  // later step raises.
  void SetXML(std::string texto);

  // SaveToFile writes the text as lines ended by CR LF, each character as one
  // byte; so a signed event's file is its UTF-8 document followed by CR LF.
  void SaveToFile(const std::string& caminho_arquivo) const;

  std::string xml_assinado;
  std::string xml_original;
  std::string alertas;
  std::string erro_validacao;
  std::string erro_validacao_completo;

 private:
  // Aplicar sets what the step set, then raises what it raised.
  void Aplicar(EventoAssinado& saida);

  EsocialEngine& engine_;
  std::string id_;
  std::string xml_;
  std::uint64_t revisao_ = 0;
};

// SignEventDocument signs an event document (UTF-8) with `ssl`'s
// certificate: an enveloped signature of the element `nome_evento`, whose Id
// attribute is the reference, placed in the eSocial root. Raises
// EngineException as DocSSL::Assinar does.
std::string SignEventDocument(DocSSL& ssl, const std::string& xml_utf8, std::string_view nome_evento);

// TextoEmLinhasCrLf splits text at CR LF, CR and LF and ends every line with
// CR LF (an empty text has no line; a final line break adds none).
std::string TextoEmLinhasCrLf(std::string_view texto);

}  // namespace orvo
