#include "support/esocial_simulator.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/subprocess.h"

extern char** environ;

namespace orvo::testing {
namespace {

// ReadLine waits for one line on fd (the simulator's ready line).
std::string ReadLine(int fd, std::chrono::seconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  throw std::runtime_error("eSocial simulator did not start: " + line);
}

}  // namespace

EsocialSimulator::EsocialSimulator(const EsocialSimulatorOptions& options) {
  if (options.client_ca_pem.empty()) throw std::runtime_error("EsocialSimulator needs the client CA");
  const std::string script = SourceDir() + "/tools/esocial_simulator/esocial_simulator.py";
  // The system interpreter starts in a fraction of the time of a shim on PATH.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python,
                                   script,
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
                                   "--script-file",
                                   (dir_.path() / "script.json").string(),
                                   "--exit-on-stdin-eof"};
  if (!options.signature_ca_pem.empty()) {
    args.push_back("--signature-ca");
    args.push_back(dir_.Write("signature-ca.pem", options.signature_ca_pem).string());
  }
  if (!options.event_schemas_dir.empty()) {
    args.push_back("--event-schemas");
    args.push_back(options.event_schemas_dir);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    pid_ = -1;
    close(out_pipe[0]);
    Stop();
    throw std::runtime_error("could not start python3");
  }
  std::string line;
  try {
    line = ReadLine(out_pipe[0], std::chrono::seconds(60));
  } catch (...) {
    close(out_pipe[0]);
    Stop();
    throw;
  }
  close(out_pipe[0]);
  const nlohmann::json ready = nlohmann::json::parse(line);
  port_ = ready.at("port").get<int>();
  url_ = ready.at("url").get<std::string>();
  enviar_url_ = ready.at("enviar_url").get<std::string>();
  consultar_url_ = ready.at("consultar_url").get<std::string>();
  ca_file_ = ready.at("ca_file").get<std::string>();
}

EsocialSimulator::~EsocialSimulator() { Stop(); }

void EsocialSimulator::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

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
  std::ifstream in(dir_.path() / name);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::vector<nlohmann::json> EsocialSimulator::Requests() const { return ReadLines("requests.jsonl"); }

std::vector<nlohmann::json> EsocialSimulator::Handshakes() const { return ReadLines("handshakes.jsonl"); }

int EsocialSimulator::SuccessfulHandshakes() const {
  int n = 0;
  for (const auto& h : Handshakes()) n += h.value("ok", false) ? 1 : 0;
  return n;
}

void EsocialSimulator::SetScript(const nlohmann::json& script) const {
  dir_.Write("script.json.tmp", script.dump());
  std::filesystem::rename(dir_.path() / "script.json.tmp", dir_.path() / "script.json");
}

}  // namespace orvo::testing
