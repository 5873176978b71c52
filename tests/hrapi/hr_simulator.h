// Runs tools/hr_simulator (the local HR back-end) for a test: HTTPS on
// 127.0.0.1 with a certificate made in a fresh folder, seeded from a fixture,
// recording every request. The process is stopped when the object dies.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace orvo::testing {

class HrSimulator {
 public:
  // Starts the simulator; fixture holds "auth", "lotes", "xml_gerado",
  // "arquivos" and "faults" as tools/hr_simulator/README.md describes.
  // Throws std::runtime_error when it does not come up.
  explicit HrSimulator(const nlohmann::json& fixture);
  ~HrSimulator();
  HrSimulator(const HrSimulator&) = delete;
  HrSimulator& operator=(const HrSimulator&) = delete;

  int port() const { return port_; }
  // url is the base address, https://127.0.0.1:<port>/empresa.
  const std::string& url() const { return url_; }
  // ca_file is the simulator's self-signed certificate (PEM).
  const std::string& ca_file() const { return ca_file_; }
  const TempDir& dir() const { return dir_; }

  // Requests returns the requests recorded so far, in arrival order; each has
  // "connection", "method", "path", "operation", "headers" ([name, value]
  // pairs as sent) and "body".
  std::vector<nlohmann::json> Requests() const;

  // Lotes returns the batches as the simulator stored them after its last
  // operation (an empty array before any).
  nlohmann::json Lotes() const;

  // SetFaults replaces the faults per operation name.
  void SetFaults(const nlohmann::json& faults) const;

 private:
  TempDir dir_;
  std::unique_ptr<ToolProcess> process_;  // stopped before dir_ goes
  int port_ = 0;
  std::string url_;
  std::string ca_file_;
};

// MakeToken returns header.payload.signature whose payload is the URL-safe
// Base64 (no padding) of payload_json.
std::string MakeToken(const std::string& payload_json);

// TokenForSlug is MakeToken of {"empresa":{"slug":"<slug>"}}.
std::string TokenForSlug(const std::string& slug);

// Base64 encodes bytes; url_safe picks "-" and "_", padding adds "=".
std::string Base64(const std::string& bytes, bool url_safe, bool padding);

// Header returns the value of the first header of that name (any case), or
// "<missing>".
std::string Header(const nlohmann::json& request, const std::string& name);

}  // namespace orvo::testing
