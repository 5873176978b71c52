// Runs tools/esocial_simulator (the local eSocial batch services) for a test:
// HTTPS on 127.0.0.1, TLS 1.2 only, client certificates checked against a test
// CA, TLS material made in a fresh folder, every request and TLS handshake
// recorded. The process is stopped when the object dies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace orvo::testing {

struct EsocialSimulatorOptions {
  // PEM text of the CA that issues the client certificates (required); also
  // trusted for event signatures unless signature_ca_pem is given.
  std::string client_ca_pem;
  std::string signature_ca_pem;
  // Settings and initial script, as tools/esocial_simulator/README.md
  // describes ("signature_failure", "protocolo_inicial", "script", ...).
  nlohmann::json fixture = nlohmann::json::object();
  // "valid", "expired", "untrusted" or "wrong-name".
  std::string server_cert = "valid";
  // Folder of <element>-v_S_01_02_00.xsd to validate each event; empty: none.
  std::string event_schemas_dir;
  // Batch schema the simulator validates against; empty: its own.
  std::string batch_schema;
};

class EsocialSimulator {
 public:
  // Starts the simulator; throws std::runtime_error when it does not come up.
  explicit EsocialSimulator(const EsocialSimulatorOptions& options);
  ~EsocialSimulator();
  EsocialSimulator(const EsocialSimulator&) = delete;
  EsocialSimulator& operator=(const EsocialSimulator&) = delete;

  int port() const { return port_; }
  // url is https://127.0.0.1:<port>; the service URLs add the endpoint paths.
  const std::string& url() const { return url_; }
  const std::string& enviar_url() const { return enviar_url_; }
  const std::string& consultar_url() const { return consultar_url_; }
  // ca_file is the CA that issued the server certificate (PEM).
  const std::string& ca_file() const { return ca_file_; }
  const TempDir& dir() const { return dir_; }

  // ServicosIni returns the endpoint override table (eSocialServicos.ini,
  // CRLF lines) whose sections eSocial_H and eSocial_P point at the simulator.
  std::string ServicosIni() const;

  // Requests returns the requests recorded so far, in arrival order; each has
  // "connection", "path", "operation", "soap_action", "headers" ([name, value]
  // pairs as sent), "body", "client" ({"serial", "subject", ...}),
  // "response_status", "response" and, when answered, "cdResposta",
  // "protocolo" and "eventos".
  std::vector<nlohmann::json> Requests() const;

  // Handshakes returns the TLS handshakes so far, refused ones included; each
  // has "connection", "ok" and either "protocol", "cipher", "client" or
  // "error".
  std::vector<nlohmann::json> Handshakes() const;

  // Arrivals returns the requests as they were read, before any scripted
  // delay; each has "connection", "operation" and "body".
  std::vector<nlohmann::json> Arrivals() const;

  // SuccessfulHandshakes counts the handshakes with "ok" true.
  int SuccessfulHandshakes() const;

  // SetScript replaces what is left of the scripted answers and faults:
  // {"EnviarLoteEventos": [...], "ConsultarLoteEventos": [...]}.
  void SetScript(const nlohmann::json& script) const;

 private:
  std::vector<nlohmann::json> ReadLines(const std::string& name) const;

  TempDir dir_;
  std::unique_ptr<ToolProcess> process_;  // stopped before dir_ goes
  int port_ = 0;
  std::string url_;
  std::string enviar_url_;
  std::string consultar_url_;
  std::string ca_file_;
};

}  // namespace orvo::testing
