/*
 * Builds a sample batch as an object graph in memory and reduces JSON text to a form that can be
 * compared byte for byte. Each record is made by New, which puts the owning pointer in
 * SampleLote::owned and hands out a raw one; the records then refer to each other through such raw
 * pointers. Golden passes a file of the source tree through Minify, so the file itself can be
 * indented for reading.
 */
#include "hrapi/sample_lote.h"

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orvo::testing {
namespace {

// The vector holds pointers, so its growth, or a move of the SampleLote, leaves the record where
// it is, and raw stays valid as long as the SampleLote keeps its owner.
template <class T>
T* New(SampleLote& s) {
  auto owned = std::make_unique<T>();
  T* raw = owned.get();
  s.owned.push_back(std::move(owned));
  return raw;
}

// Parts left out are zero: At(2024, 5, 1) is midnight.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int sec = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, sec, ms});
}

}  // namespace

SampleLote MakeSampleLote() {
  SampleLote s;
  auto* lote = s.lote = New<EsocialLoteXmlDTO>(s);
  lote->id = "77";
  lote->numero_protocolo = "1.2.202405.0000000000000000001";
  lote->status = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO;
  lote->codigo_resposta = 201;
  lote->descricao = std::string("Lote Recebido com Sucesso.");
  lote->tempo_estimado_conclusao = At(2024, 5, 1, 10, 25);
  lote->consulting = false;
  lote->xml = "<eSocial><envioLoteEventos grupo=\"1\"/></eSocial>";
  lote->empresa_rh_id = "3";
  lote->empregador_cti_id = "9";

  auto* e1 = New<EventosPendentesXmlDTO>(s);
  e1->id = "E1";
  e1->chave = EnumChaveEvento::evtAdmissao;
  e1->tipo_evento = EnumTipoEvento::evtNaoPeriodico;
  e1->codigo_evento = "ID1123456780000002024050110203000001";
  e1->data_hora = At(2024, 5, 1);
  e1->tipo_operacao = EnumTipoOperacaoEvento::INCLUSAO;
  e1->validade_inicio = std::string("2024-05");
  e1->versao_app = "1.0";
  e1->status = EnumEventoStatus::ENVIADO;
  e1->xml = std::string("<evtAdmissao Id=\"ID1\"/>");
  e1->created_at = At(2024, 5, 1, 10, 20, 30, 45);
  e1->status_lote = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO;
  auto* o1 = New<EsocialEventoOcorrenciaDTO>(s);
  o1->id = "O1";
  o1->tipo = 1;
  o1->codigo = 123;
  // Mixes quotes, a backslash, non-ASCII letters and control characters, which JSON text treats
  // differently.
  o1->descricao = "Falta \"nome\" \\ açúcar/ç\n\t\x1F";
  o1->localizacao = "/eSocial/evtAdmissao";
  e1->ocorrencias.push_back(o1);

  auto* e2 = New<EventosPendentesXmlDTO>(s);
  e2->id = "E2";
  e2->chave = EnumChaveEvento::evtTabRubrica;
  e2->tipo_evento = EnumTipoEvento::evtTabela;
  e2->codigo_evento = "ID1123456780000002024050110203000002";
  e2->data_hora = At(2024, 5, 1, 10, 20);
  e2->versao_app = "1.0";
  e2->status = EnumEventoStatus::PROCESSADO_COM_ADVERTENCIA;
  e2->numero_recibo = std::string("1.1.0000000000000000001");
  // 1899-12-30 is day zero of Delphi's TDateTime, so this value is a time of day alone.
  e2->created_at = EncodeDateTime({1899, 12, 30, 10, 20, 30, 0});
  e2->status_lote = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO;
  auto* o2 = New<EsocialEventoOcorrenciaDTO>(s);
  o2->id = "O2";
  o2->tipo = 255;
  o2->codigo = -7;
  e2->ocorrencias.push_back(o2);

  auto* lo = New<EsocialLoteOcorrenciaDTO>(s);
  lo->id = "LO1";
  lo->data_hora = At(2024, 5, 1, 10, 20, 30);
  lo->tipo_envio = EnumEventoLoteTipo::LoteTRANSMISSAO;
  lo->codigo_resposta = 201;
  lo->descricao = "Lote Recebido com Sucesso.";

  lote->eventos_pendentes_xml_dto = {e1, e2};
  lote->ocorrencias = {lo};
  return s;
}

std::string Minify(std::string_view json) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // Copies the byte after a backslash without looking at it, so the quote in \" does not end
        // the string. The input must be complete JSON, in which a backslash is followed by another
        // byte.
        out += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

std::string Golden(const std::string& name) { return Minify(ReadFile(SourceDir() + "/tests/hrapi/" + name)); }

}  // namespace orvo::testing
