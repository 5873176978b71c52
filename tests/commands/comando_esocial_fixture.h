// Fixture of the end-to-end tests of the commands that talk to eSocial: the
// built host started as the browser starts it, the HR back-end simulator and
// the eSocial simulator over HTTPS (client certificate checked by the eSocial
// side), a test certificate in a PKCS#12 folder chosen by serial, and test
// schemas for the events and the batch, all in a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hrapi/hr_simulator.h"
#include "support/esocial_simulator.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo::testing {

class ComandoEsocialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // TearDown checks every request the eSocial simulator got against the
  // service description and the published schema of its operation.
  void TearDown() override;

  // Evento is one event record with its text already generated (null: none).
  static nlohmann::json Evento(const std::string& codigo, const std::string& tipo, const nlohmann::json& xml,
                               const std::string& status = "PENDENTE");
  static nlohmann::json Lote(const std::string& id, const nlohmann::json& eventos,
                             const std::string& status = "COM_XML");

  // Hr starts the HR simulator holding `lotes` for the tenant "acme", and
  // writes one CA bundle that trusts both local peers.
  std::unique_ptr<HrSimulator> Hr(const nlohmann::json& lotes, const nlohmann::json& faults = nlohmann::json::object());

  // AmbienteCertificado: the program folder, no settings file, and the test
  // certificate in a PKCS#12 folder chosen by serial, its password from askpass.
  std::map<std::string, std::string> AmbienteCertificado() const;

  struct Resultado {
    nlohmann::json reply;
    RunResult run;
  };

  // Executar sends `mensagem` to the built host in one frame with the
  // certificate environment, the HR simulator's address, the CA bundle and
  // the documents and state folders of the test; `env` adds to it (an empty
  // value unsets); `kill_when`, when given, is RunOptions::kill_when. The
  // reply is the first frame written back.
  Resultado Executar(const HrSimulator& hr, const nlohmann::json& mensagem,
                     std::chrono::milliseconds timeout = std::chrono::seconds(90),
                     const std::map<std::string, std::string>& env = {}, std::function<bool()> kill_when = {});

  // PedidosHr returns the parsed bodies the HR simulator got for `operacao`.
  static std::vector<nlohmann::json> PedidosHr(const HrSimulator& hr, const std::string& operacao);
  // PedidosEsocial returns the eSocial simulator's records of `operacao`.
  std::vector<nlohmann::json> PedidosEsocial(const std::string& operacao) const;

  static std::string LerArquivo(const std::filesystem::path& path);

  static TestPki* pki_;
  std::unique_ptr<TestCert> cert_;
  std::unique_ptr<EsocialSimulator> esocial_;
  // The batch schema every submission is checked against at the end of a
  // test: a name in the published package, or a path of its own.
  std::string lote_xsd_ = "EnvioLoteEventos-v1_1_1.xsd";
  TempDir work_;
};

}  // namespace orvo::testing
