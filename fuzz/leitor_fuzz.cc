// Fuzz target: the field reader of the eSocial return documents, driven by a
// script of calls. The input is a document followed by the script: the last
// bytes (read from the end) choose up to 24 calls and their arguments among
// the tags and field types the answer readers use, and the bytes before them
// are the document.
//
// RCampo may raise EngineException "Tag <TAG> com conteúdo inválido. ..." for
// a field it cannot read; any other exception, or another call raising, is a
// failure. PosLast must agree
// with a plain search from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "util/engine_exception.h"
#include "webservices/leitor.h"

namespace {

using orvo::Leitor;
using orvo::TipoCampo;

// Tags of the answer documents, plus blank, padded, prefixed and odd ones.
constexpr std::array<std::string_view, 40> kTags = {"retornoEnvioLoteEventos",
                                                    "retornoProcessamentoLoteEventos",
                                                    "ideEmpregador",
                                                    "ideTransmissor",
                                                    "status",
                                                    "cdResposta",
                                                    "descResposta",
                                                    "ocorrencias",
                                                    "ocorrencia",
                                                    "codigo",
                                                    "descricao",
                                                    "tipo",
                                                    "localizacao",
                                                    "dadosRecepcaoLote",
                                                    "dhRecepcao",
                                                    "protocoloEnvio",
                                                    "retornoEventos",
                                                    "evento",
                                                    "eSocial",
                                                    "retornoEvento",
                                                    "recepcao",
                                                    "processamento",
                                                    "dhProcessamento",
                                                    "recibo",
                                                    "nrRecibo",
                                                    "contrato",
                                                    "horario",
                                                    "tot",
                                                    "tpInsc",
                                                    "nrInsc",
                                                    "CNPJ",
                                                    "CPF",
                                                    "vrSalFx",
                                                    "dtAdm",
                                                    "",
                                                    " ",
                                                    " evento ",
                                                    "a:Result",
                                                    "x",
                                                    "<"};
constexpr std::array<std::string_view, 6> kAtributos = {"Id", "Id=", "evtDupl=", "tipo=", " ", "grupo"};
constexpr int kUltimoTipo = static_cast<int>(TipoCampo::tcDatBol);

std::string_view Tag(FuzzedDataProvider& fdp) {
  return kTags[fdp.ConsumeIntegralInRange<std::size_t>(0, kTags.size() - 1)];
}

void CheckPosLast(std::string_view sub, std::string_view s) {
  const std::size_t expected = sub.empty() ? std::string_view::npos : s.rfind(sub);
  orvo::fuzz::Check(orvo::PosLast(sub, s) == expected, "PosLast differs from rfind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  struct Chamada {
    int acao, nivel, item, tipo;
    std::string_view tag, outra;
    bool flag;
  };
  std::array<Chamada, 24> script{};
  const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(0, script.size());
  for (std::size_t i = 0; i < n; ++i) {
    Chamada& c = script[i];
    c.acao = fdp.ConsumeIntegralInRange(0, 7);
    c.nivel = fdp.ConsumeIntegralInRange(1, Leitor::kNiveis - 1);
    c.item = fdp.ConsumeIntegralInRange(1, 4);
    c.tipo = fdp.ConsumeIntegralInRange(0, kUltimoTipo);
    c.tag = Tag(fdp);
    c.outra = fdp.ConsumeBool() ? std::string_view() : Tag(fdp);
    c.flag = fdp.ConsumeBool();
  }
  const std::string documento = fdp.ConsumeRemainingBytesAsString();

  Leitor leitor;
  leitor.SetArquivo(documento);
  // With no script, the reading every answer reader starts with.
  if (n == 0) {
    leitor.RExtrai(1, "retornoProcessamentoLoteEventos");
    leitor.RExtrai(2, "status");
    try {
      leitor.RCampo(TipoCampo::tcInt, "cdResposta");
      leitor.RCampo(TipoCampo::tcDatHor, "dhRecepcao");
    } catch (const orvo::EngineException&) {
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const Chamada& c = script[i];
    switch (c.acao) {
      case 0: leitor.RExtrai(c.nivel, c.tag, c.outra, c.item); break;
      case 1: try { leitor.RCampo(static_cast<TipoCampo>(c.tipo), c.tag, c.outra);
        } catch (const orvo::EngineException& e) {
          orvo::fuzz::Check(std::string_view(e.what()).starts_with("Tag <"), "RCampo raised another message");
        }
        break;
      case 2: leitor.RAtributo(kAtributos[static_cast<std::size_t>(c.item) % kAtributos.size()], c.tag); break;
      case 3: leitor.RCampoCNPJCPF(c.outra); break;
      case 4: leitor.GroupStore(); break;
      case 5: leitor.GroupRestore(c.flag); break;
      case 6: leitor.SetFloatIsIntString(c.flag); break;
      case 7: leitor.SetGrupo(leitor.Nivel(c.nivel)); break;
    }
    CheckPosLast(c.tag, leitor.Grupo());
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}
