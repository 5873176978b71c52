#include "hrapi/hr_simulator.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/subprocess.h"

extern char** environ;

namespace orvo::testing {
namespace {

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
  throw std::runtime_error("HR simulator did not start: " + line);
}

}  // namespace

HrSimulator::HrSimulator(const nlohmann::json& fixture) {
  const std::string fixture_path = dir_.Write("fixture.json", fixture.dump()).string();
  const std::string script = SourceDir() + "/tools/hr_simulator/hr_simulator.py";
  // The system interpreter starts in a fraction of the time of a shim on PATH.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python,         script,
                                   "--fixture",    fixture_path,
                                   "--tls-dir",    (dir_.path() / "tls").string(),
                                   "--record",     (dir_.path() / "requests.jsonl").string(),
                                   "--faults-file", (dir_.path() / "faults.json").string(),
                                   "--exit-on-stdin-eof"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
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
    close(out_pipe[0]);
    throw std::runtime_error("could not start python3");
  }
  std::string line;
  try {
    line = ReadLine(out_pipe[0], std::chrono::seconds(30));
  } catch (...) {
    close(out_pipe[0]);
    Stop();
    throw;
  }
  close(out_pipe[0]);
  const nlohmann::json ready = nlohmann::json::parse(line);
  port_ = ready.at("port").get<int>();
  url_ = ready.at("url").get<std::string>();
  ca_file_ = ready.at("ca_file").get<std::string>();
}

HrSimulator::~HrSimulator() { Stop(); }

void HrSimulator::Stop() {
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

std::vector<nlohmann::json> HrSimulator::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path() / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

void HrSimulator::SetFaults(const nlohmann::json& faults) const {
  dir_.Write("faults.json.tmp", faults.dump());
  std::filesystem::rename(dir_.path() / "faults.json.tmp", dir_.path() / "faults.json");
}

std::string Base64(const std::string& bytes, bool url_safe, bool padding) {
  const char* alphabet = url_safe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                  : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (padding) out += rest == 2 ? "=" : "==";
  }
  return out;
}

std::string MakeToken(const std::string& payload_json) {
  return Base64(R"({"alg":"HS256","typ":"JWT"})", true, false) + "." + Base64(payload_json, true, false) +
         ".c2lnbmF0dXJl";
}

std::string TokenForSlug(const std::string& slug) {
  return MakeToken(nlohmann::json{{"empresa", {{"slug", slug}}}}.dump());
}

std::string Header(const nlohmann::json& request, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& pair : request.at("headers")) {
    if (lower(pair[0].get<std::string>()) == lower(name)) return pair[1].get<std::string>();
  }
  return "<missing>";
}

}  // namespace orvo::testing
