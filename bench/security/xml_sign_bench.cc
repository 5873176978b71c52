// Events per second for the signer's whole road on one 2 KB event: sign
// (parse, canonicalise, digest, RSA-2048 signature, serialise) and validate
// against the event schema (parsed once, then cached). Further benchmarks
// measure the RSA signature alone through the same facade and each half of
// the road, to show what the XML work costs on top of the signature.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "security/doc_ssl.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

namespace fs = std::filesystem;

std::string Ler(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Ambiente {
  Ambiente() {
    const fs::path fixtures = fs::path(ORVO_SOURCE_DIR) / "tests/security/fixtures";
    const fs::path schemas = dir.path() / "Schemas";
    fs::create_directories(schemas);
    for (const auto& entry : fs::directory_iterator(fixtures / "schemas")) {
      fs::copy_file(entry.path(), schemas / entry.path().filename());
    }
    fs::copy_file("/usr/share/xml/xmltooling/xmldsig-core-schema.xsd", schemas / "xmldsig-core-schema.xsd");
    schema = (schemas / "evtInfoEmpregador-v_S_01_02_00.xsd").string();
    evento = Ler(fixtures / "evento_s1000_2kb.xml");

    orvo::testing::TestPki pki;
    const orvo::testing::TestCert cert = pki.Issue(orvo::testing::CertRequest{});
    ssl.SetSSLCryptLib(orvo::SSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(orvo::DocSSL::SSLXmlSignLib::xsLibXml2);
    ssl.SetSSLDgst(orvo::SSLDgst::dgstSHA256);
    ssl.SetDadosPFX(pki.Pkcs12(cert, "bench"));
    ssl.SetSenha("bench");
    ssl.CarregarCertificado();
  }

  orvo::testing::TempDir dir;
  orvo::DocSSL ssl;
  std::string schema;
  std::string evento;
};

Ambiente& Env() {
  static Ambiente ambiente;
  return ambiente;
}

void BM_AssinarValidarEvento(benchmark::State& state) {
  Ambiente& env = Env();
  std::string erro;
  for (auto _ : state) {
    std::string assinado = env.ssl.Assinar(env.evento, "eSocial", "evtInfoEmpregador", "", "", "", "ID", "");
    if (!env.ssl.Validar(assinado, env.schema, erro)) {
      state.SkipWithError(erro.c_str());
      break;
    }
    benchmark::DoNotOptimize(assinado);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["evento_bytes"] = static_cast<double>(env.evento.size());
}
BENCHMARK(BM_AssinarValidarEvento)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_AssinaturaRsaSomente(benchmark::State& state) {
  Ambiente& env = Env();
  const std::string signed_info(700, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        env.ssl.CalcHash(signed_info, orvo::SSLDgst::dgstSHA256, orvo::SSLHashOutput::outBase64, true));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssinaturaRsaSomente)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The two halves of the event road, to show where its time goes.
void BM_AssinarSomente(benchmark::State& state) {
  Ambiente& env = Env();
  for (auto _ : state) {
    benchmark::DoNotOptimize(env.ssl.Assinar(env.evento, "eSocial", "evtInfoEmpregador", "", "", "", "ID", ""));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssinarSomente)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ValidarSomente(benchmark::State& state) {
  Ambiente& env = Env();
  const std::string assinado = env.ssl.Assinar(env.evento, "eSocial", "evtInfoEmpregador", "", "", "", "ID", "");
  std::string erro;
  for (auto _ : state) benchmark::DoNotOptimize(env.ssl.Validar(assinado, env.schema, erro));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidarSomente)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
