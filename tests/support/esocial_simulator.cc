/*
 * Runs a Python simulator as a child process and exchanges data with it through files in one
 * temporary folder. The constructor writes the certificates and the fixture there, passes their
 * paths as arguments, and takes the port and addresses from the JSON the process reports when
 * ready. From then on the log readers parse their file afresh on each call, so a test sees what
 * has been recorded up to that moment.
 */
#include "support/esocial_simulator.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/subprocess.h"

namespace orvo::testing {

EsocialSimulator::EsocialSimulator(const EsocialSimulatorOptions& options) {
  if (options.client_ca_pem.empty()) throw std::runtime_error("EsocialSimulator needs the client CA");
  const std::string script = SourceDir() + "/tools/esocial_simulator/esocial_simulator.py";
  // The record, handshake, arrival and script files are only named here, not written. ReadLines
  // and SetScript find them by the same names under dir_, so a name changed here must change there
  // too.
  std::vector<std::string> args = {script,
                                   "--tls-dir",
                                   (dir_.path() / "tls").string(),
                                   "--client-ca",
                                   dir_.Write("client-ca.pem", options.client_ca_pem).string(),
                                   "--fixture",
                                   dir_.Write("fixture.json", options.fixture.dump()).string(),
                                   "--server-cert",
                                   options.server_cert,
                                   "--record",
                                   (dir_.path() / "requests.jsonl").string(),
                                   "--handshakes",
                                   (dir_.path() / "handshakes.jsonl").string(),
                                   "--arrivals",
                                   (dir_.path() / "arrivals.jsonl").string(),
                                   "--script-file",
                                   (dir_.path() / "script.json").string(),
                                   "--exit-on-stdin-eof"};
  if (!options.signature_ca_pem.empty()) {
    args.push_back("--signature-ca");
    args.push_back(dir_.Write("signature-ca.pem", options.signature_ca_pem).string());
  }
  if (!options.batch_schema.empty()) {
    args.push_back("--schema");
    args.push_back(options.batch_schema);
  }
  if (!options.event_schemas_dir.empty()) {
    args.push_back("--event-schemas");
    args.push_back(options.event_schemas_dir);
  }
  process_ = std::make_unique<ToolProcess>("eSocial simulator", args);
  // at() throws when a key is missing, so an incomplete ready message fails the constructor
  // instead of leaving an address empty.
  const nlohmann::json& ready = process_->ready();
  port_ = ready.at("port").get<int>();
  url_ = ready.at("url").get<std::string>();
  enviar_url_ = ready.at("enviar_url").get<std::string>();
  consultar_url_ = ready.at("consultar_url").get<std::string>();
  ca_file_ = ready.at("ca_file").get<std::string>();
}

EsocialSimulator::~EsocialSimulator() = default;

std::string EsocialSimulator::ServicosIni() const {
  static const char* const kServicos[][2] = {
      {"EnviarLoteEventos", "/servicos/empregador/enviarloteeventos/WsEnviarLoteEventos.svc"},
      {"ConsultarLoteEventos", "/servicos/empregador/consultarloteeventos/WsConsultarLoteEventos.svc"},
      {"ConsultarIdentificadoresEventos", "/servicos/empregador/dwlcirurgico/WsConsultarIdentificadoresEventos.svc"},
      {"DownloadEventos", "/servicos/empregador/dwlcirurgico/WsSolicitarDownloadEventos.svc"},
  };
  std::string ini = ";;;;;;;;;;;;;; ENDERECOS DO eSocial ;;;;;;;;;;;;;;;;\r\n";
  for (const char* section : {"eSocial_H", "eSocial_P"}) {
    ini += std::string("[") + section + "]\r\n";
    for (const auto& servico : kServicos) ini += std::string(servico[0]) + "=" + url_ + servico[1] + "\r\n";
    ini += "\r\n";
  }
  return ini;
}

std::vector<nlohmann::json> EsocialSimulator::ReadLines(const std::string& name) const {
  std::vector<nlohmann::json> out;
  // A log that does not exist yet leaves the stream failed, the loop never runs and the result is
  // an empty list. A line that is not JSON throws.
  std::ifstream in(dir_.path() / name);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::vector<nlohmann::json> EsocialSimulator::Requests() const { return ReadLines("requests.jsonl"); }

std::vector<nlohmann::json> EsocialSimulator::Handshakes() const { return ReadLines("handshakes.jsonl"); }

std::vector<nlohmann::json> EsocialSimulator::Arrivals() const { return ReadLines("arrivals.jsonl"); }

int EsocialSimulator::SuccessfulHandshakes() const {
  int n = 0;
  // An entry without "ok" counts as refused: true, false and absent together give 1.
  for (const auto& h : Handshakes()) n += h.value("ok", false) ? 1 : 0;
  return n;
}

void EsocialSimulator::SetScript(const nlohmann::json& script) const {
  // The text is written under another name and then renamed within the same folder, so a reader of
  // script.json finds the old script or the new one, not a half-written one.
  dir_.Write("script.json.tmp", script.dump());
  std::filesystem::rename(dir_.path() / "script.json.tmp", dir_.path() / "script.json");
}

}  // namespace orvo::testing
