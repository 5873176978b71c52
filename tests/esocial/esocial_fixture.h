// Test helper for event loading and signing: event documents in the shape
// of the real ones, a Schemas folder with a schema per event type (each
// requiring ideEvento first and the signature last), and verification of a
// signed document by xmlsec1 as an independent verifier.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
class EsocialEngine;
}  // namespace orvo

namespace orvo::testing {

// EventoId builds "ID" + 34 digits for the CNPJ root (8 digits) and sequence.
std::string EventoId(const std::string& raiz_cnpj, int sequencia);

// EventoXml builds an unsigned event document:
// <eSocial xmlns="...evt/<elemento>/v_S_01_02_00"><elemento Id="id">
// <ideEvento><tpAmb>1</tpAmb></ideEvento>conteudo</elemento></eSocial>
std::string EventoXml(const std::string& elemento, const std::string& id, const std::string& conteudo = "");

// CriarSchemasEventos writes "<elemento>-v_S_01_02_00.xsd" for each element
// and the W3C signature schema they import into folder.
void CriarSchemasEventos(const std::filesystem::path& folder, const std::vector<std::string>& elementos);

// SchemasOficiais is the folder of eSocial's published schemas kept with the
// tests (tests/fixtures/esocial-schemas: v_S_01_02_00/, v_S_01_03_00/,
// comunicacao/).
std::filesystem::path SchemasOficiais();

// CopiarLeiauteOficial copies a layout's published package into the Schemas
// folder `schemas`: as it is published into schemas/<versao>/, or, with
// `nomes_planos`, as deployments have it, each event schema renamed
// "<elemento>-<versao>.xsd" beside tipos.xsd and the signature schema.
void CopiarLeiauteOficial(const std::filesystem::path& schemas, const std::string& versao, bool nomes_planos);

// CopiarSchemaLote copies the batch schema and its signature schema into
// `schemas`: the published one, or with `alfanumerico` the test copy whose
// nrInsc also takes alphanumeric CNPJs (tests/fixtures/esocial-lote-alfanumerico).
void CopiarSchemaLote(const std::filesystem::path& schemas, bool alfanumerico);

// Employers of the tests that use the published schemas: a numeric CNPJ and
// an alphanumeric one (S-1.3 only), with right check digits.
struct Empregador {
  std::string raiz;  // the 8-character root, as events name the employer
  std::string cnpj;  // the whole CNPJ of its establishment 0001
};
inline const Empregador kEmpregadorNumerico{"11222333", "11222333000181"};
inline const Empregador kEmpregadorAlfanumerico{"AB12CD34", "AB12CD34000184"};

// EventoOficial builds an unsigned event that validates against the
// published schema of `elemento` in layout `versao`, from the templates in
// tests/fixtures/esocial-eventos (evtInfoEmpregador, evtAdmissao, evtRemun,
// evtDeslig, evtExclusao, evtConsolidContProc). `nome` is the worker's name
// of S-2200; `itens_remuneracao` repeats S-1200's pay item that many times.
std::string EventoOficial(const std::string& elemento, const std::string& versao, const std::string& id,
                          const Empregador& empregador, const std::string& nome = "Maria da Conceição",
                          int itens_remuneracao = 1);

// ValidarComXmllint validates a document with xmllint against `schema`;
// returns its output when the document is not valid, empty when it is.
std::string ValidarComXmllint(const std::string& documento, const std::filesystem::path& schema);

// ConfigurarEngineTeste sets an engine up as the event tests use it: OpenSSL,
// layout S-1.2, the employer `id_empregador`, event files under dir/Docs and
// schemas from dir/Schemas, the certificate from the PKCS#12 file `pfx`.
void ConfigurarEngineTeste(EsocialEngine& engine, const std::filesystem::path& dir, const std::filesystem::path& pfx,
                           const std::string& senha, const std::string& id_empregador);

// EngineTeste is the base of tests that sign with an engine: one test PKI
// and certificate for the suite, a fresh folder per test.
class EngineTeste : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // PrepararEngine writes the certificate as a PKCS#12 file and schemas for
  // `elementos` into the test's folder, and sets `engine` up with them
  // (ConfigurarEngineTeste) for the employer "11222333".
  void PrepararEngine(EsocialEngine& engine, const std::vector<std::string>& elementos);

  static TestPki* pki_;
  static TestCert* cert_;
  TempDir dir_;
};

// VerificarComXmlsec runs xmlsec1 on the signed document trusting ca_pem;
// returns its output when the signature does not verify, empty when it does.
std::string VerificarComXmlsec(const std::string& documento, const std::string& ca_pem);

}  // namespace orvo::testing
