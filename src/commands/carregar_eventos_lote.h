// The load step that the sign and transmit commands share: every event of a
// batch goes through the engine (signed when it is not signed yet, validated,
// written to its file) and its signed text goes back into its record.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvo {

class Eventos;
struct EsocialLoteXmlDTO;

// IdEmpregadorDosLotes returns the employer id of a run: characters 4 to 11
// of the first event of the first batch. Raises std::runtime_error naming
// what is missing ("Nenhum lote gerado para <acao>", "O primeiro lote (<Id>)
// não possui eventos para <acao>").
std::string IdEmpregadorDosLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, const std::string& acao);

// TextoParaEngine is the text a record hands the engine: an unsigned event
// as it came (UTF-8, so no character is lost); a signed one, which records
// hold in the engine text form, as the bytes that form stands for, unless
// its characters are not all Windows-1252 ones (then it is a plain document
// and goes as it came).
std::string TextoParaEngine(const std::string& texto);

// TextoParaRegistro is what a record takes back of a held event text (UTF-8
// bytes): the engine text form (each byte as its Windows-1252 character, in
// UTF-8) when the document's characters are all Windows-1252 ones, else the
// document itself, so a character outside that code page comes back as the
// HR back-end sent it. Bytes that are not UTF-8 take the engine text form.
std::string TextoParaRegistro(const std::string& xml);

// CarregarEventosLote loads the events of `lote`, in list order, into
// `eventos` and replaces each record's text by the held text of the loaded
// event with the same id (TextoParaRegistro).
//
// An event whose load raises is reported to `on_error` with the error's
// message and left unchanged. Returns one line per event the batch leaves
// without a signature, "<CodigoEvento>: <reason>": a load that raised, and a
// text that was not signed and matched no loaded event (not recognised, empty
// or malformed, or an Id other than its CodigoEvento). A record without a
// text raises the nullable's conversion error for the whole batch.
// `antes_do_evento`, when given, is called with each record's index before
// the record is loaded.
std::vector<std::string> CarregarEventosLote(Eventos& eventos, EsocialLoteXmlDTO& lote,
                                             const std::function<void(const std::string&)>& on_error,
                                             const std::function<void(std::size_t)>& antes_do_evento = {});

// DescricaoFalhas is the reply's description for events left unsigned:
// "Evento(s) não assinado(s):" and one line per failure, CR LF between them.
std::string DescricaoFalhas(const std::vector<std::string>& falhas);

}  // namespace orvo
