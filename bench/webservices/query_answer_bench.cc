// Reads a batch query answer of N events the way the query does (the answer
// parsed, the result cut out with its namespaces, every event read with its
// own part of the answer) and prints the seconds it took; with --positional,
// the positional reading that text which is not XML still gets.
//
// usage: query_answer_bench EVENTS [--positional]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webservices/arvore_xml.h"
#include "webservices/consulta_lote.h"

namespace {

// The number is zero-padded to ten digits, so every event has the same length and the answer grows
// linearly with the count. For i = 7 the id ends in 0000000007 and is 37 characters long, which
// fits the buffer with its terminator.
std::string Evento(int i) {
  char id[64];
  std::snprintf(id, sizeof id, "ID1112223330000002024030514%010d", i);
  // Added twice to each event; main counts on finding exactly two. The escaped &lt; and &gt; make
  // the reader handle entities as well as plain text.
  const std::string ocorrencia =
      "<ocorrencia><tipo>2</tipo><codigo>609</codigo><descricao>Campo &lt;x&gt; revisto</descricao>"
      "<localizacao>/eSocial/a</localizacao></ocorrencia>";
  // The inner eSocial declares its own default namespace, and its retornoEvento carries the outer
  // id with an R in front, so the same tag name occurs at two depths.
  return std::string("<evento Id=\"") + id +
         "\" evtDupl=\"false\"><retornoEvento>"
         "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1\"><retornoEvento Id=\"R" +
         id +
         "\"><ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador><recepcao><tpAmb>1</tpAmb>"
         "<dhRecepcao>2024-03-05T14:07:09.123-03:00</dhRecepcao><versaoAppRecepcao>1.0</versaoAppRecepcao>"
         "<protocoloEnvioLote>1.2.202403.0000000000000000001</protocoloEnvioLote></recepcao><processamento>"
         "<cdResposta>202</cdResposta><descResposta>Sucesso, com advertências</descResposta>"
         "<versaoAppProcessamento>1.0</versaoAppProcessamento><dhProcessamento>2024-03-05T14:07:10</dhProcessamento>"
         "<ocorrencias>" +
         ocorrencia + ocorrencia +
         "</ocorrencias></processamento><recibo>"
         "<nrRecibo>1.1.0000000000000000001</nrRecibo><hash>q1w2e3r4=</hash></recibo></retornoEvento></eSocial>"
         "</retornoEvento></evento>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // Status 2 marks a usage error, apart from the 1 returned for an incomplete reading.
    std::fprintf(stderr, "usage: %s EVENTS [--positional]\n", argv[0]);
    return 2;
  }
  const int eventos = std::atoi(argv[1]);
  const bool posicional = argc > 2 && std::strcmp(argv[2], "--positional") == 0;
  std::string resposta =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><ConsultarLoteEventosResponse "
      "xmlns=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0\">"
      "<ConsultarLoteEventosResult><eSocial "
      "xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/retornoProcessamento/v1_3_0\">"
      "<retornoProcessamentoLoteEventos><status><cdResposta>201</cdResposta><descResposta>Lote processado"
      "</descResposta></status><retornoEventos>";
  for (int i = 1; i <= eventos; ++i) resposta += Evento(i);
  resposta +=
      "</retornoEventos></retornoProcessamentoLoteEventos></eSocial></ConsultarLoteEventosResult>"
      "</ConsultarLoteEventosResponse></s:Body></s:Envelope>";

  // The clock starts once the answer is fully built, so generating the events is not timed.
  const auto inicio = std::chrono::steady_clock::now();
  std::string documento;
  orvo::ArvoreXml arvore;
  if (arvore.Ler(resposta)) {
    documento = arvore.Conteudo(arvore.Descendente(arvore.Raiz(), "ConsultarLoteEventosResult"));
  }
  // A lone "<" at the end breaks well-formedness but leaves every event before it intact, so the
  // same completeness check serves both modes. The tree parse above is timed in both.
  if (posicional) documento += "<";  // no longer XML: read by position
  orvo::RetConsultaLote ret;
  const bool lido = orvo::LerRetConsultaLote(documento, ret);
  std::size_t bytes = 0;
  for (const auto& ev : ret.ret_eventos) bytes += ev.xml.size();
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  // The last event stands for the rest: for 1000 events, ret must hold 1000 items and the final
  // one both its occurrences.
  const bool completo = lido && ret.ret_eventos.size() == static_cast<std::size_t>(eventos) &&
                        ret.ret_eventos.back().processamento.ocorrencias.size() == 2;
  // Columns: events, seconds, bytes of the whole answer, bytes of the events' own parts, verdict.
  std::printf("%d %.3f %zu %zu %s\n", eventos, segundos, resposta.size(), bytes, completo ? "ok" : "INCOMPLETO");
  return completo ? 0 : 1;
}
