/*
 * Makes a throwaway certificate, starts a Python HTTPS peer with it, and reads back what the peer
 * recorded. One record file holds several kinds of JSON line, which the two readers tell apart by
 * their keys.
 */
#include "support/https_fault_peer.h"

#include <sstream>

#include "support/subprocess.h"
#include "support/test_pki.h"

namespace orvo::testing {

HttpsFaultPeer::HttpsFaultPeer(const nlohmann::json& script, double interval) {
  // This must finish before the peer starts, which is given both files. The certificate signs
  // itself, so a client can trust it as its own authority, and the IP entry lets the host name
  // check pass for the address that url() uses.
  RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           (dir_.path() / "key.pem").string(), "-out", ca_file(), "-days", "2", "-subj", "/CN=Par de teste", "-addext",
           "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  process_ = std::make_unique<ToolProcess>(
      "HTTPS fault peer",
      std::vector<std::string>{SourceDir() + "/tests/platform/https_fault_peer.py", "--cert", ca_file(), "--key",
                               (dir_.path() / "key.pem").string(), "--record", (dir_.path() / "record.jsonl").string(),
                               "--script", script.dump(), "--interval", std::to_string(interval)});
  port_ = process_->ready().at("port").get<int>();
}

std::string HttpsFaultPeer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

nlohmann::json HttpsFaultPeer::Requests() const {
  nlohmann::json out = nlohmann::json::array();
  std::istringstream lines(ReadFile(dir_.path() / "record.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    nlohmann::json entry = nlohmann::json::parse(line);
    // Lines without "method", such as those Sent looks for, are skipped.
    if (entry.contains("method")) out.push_back(std::move(entry));
  }
  return out;
}

long long HttpsFaultPeer::Sent(int request) const {
  std::istringstream lines(ReadFile(dir_.path() / "record.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const nlohmann::json entry = nlohmann::json::parse(line);
    // The first line with this request number and a "sent" count wins: for {"request": 2, "sent":
    // 512}, Sent(2) returns 512.
    if (entry.contains("sent") && entry["request"] == request) return entry["sent"].get<long long>();
  }
  return -1;
}

}  // namespace orvo::testing
