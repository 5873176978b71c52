// RSA-2048 signatures per second through DocSSL::CalcHash with a software key
// (PKCS#12), the path every XML signature takes; and SHA-256 digests of a
// 2 KB document for comparison. calc_hash_speed.py prints the signature rate
// beside `openssl speed rsa2048`.
#include <benchmark/benchmark.h>

#include <string>

#include "security/doc_ssl.h"
#include "support/test_pki.h"

namespace {

// A canonical SignedInfo is what the XML signer hands to CalcHash.
const std::string kSignedInfo(600, 'x');

struct Ambiente {
  Ambiente() {
    orvo::testing::TestPki pki;
    const orvo::testing::TestCert cert = pki.Issue(orvo::testing::CertRequest{});
    ssl.SetSSLCryptLib(orvo::SSLCryptLib::cryOpenSSL);
    ssl.SetDadosPFX(pki.Pkcs12(cert, "bench"));
    ssl.SetSenha("bench");
    ssl.CarregarCertificado();
  }
  orvo::DocSSL ssl;
};

Ambiente& Env() {
  static Ambiente ambiente;
  return ambiente;
}

void BM_CalcHashAssinaRsa2048(benchmark::State& state) {
  orvo::DocSSL& ssl = Env().ssl;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ssl.CalcHash(std::string_view(kSignedInfo), orvo::SSLDgst::dgstSHA256, orvo::SSLHashOutput::outBase64, true));
  }
  state.SetItemsProcessed(state.iterations());
}
// CPU time, as `openssl speed` counts by default, so other load on the
// machine does not decide the figure.
BENCHMARK(BM_CalcHashAssinaRsa2048)->MinTime(3.0);

void BM_CalcHashSha256Documento2KB(benchmark::State& state) {
  orvo::DocSSL& ssl = Env().ssl;
  const std::string documento(2048, 'e');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ssl.CalcHash(std::string_view(documento), orvo::SSLDgst::dgstSHA256, orvo::SSLHashOutput::outBase64, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcHashSha256Documento2KB);

}  // namespace

BENCHMARK_MAIN();
