// Runs tests/platform/https_fault_peer.py for a test: an HTTPS peer on
// 127.0.0.1 (a self-signed certificate for 127.0.0.1 and localhost, made at
// start) that treats each request it reads by a script, and records every
// request it read. Ended when the object dies.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace orvo::testing {

class HttpsFaultPeer {
 public:
  // script: the actions of the requests in the order read (see the peer);
  // interval: seconds between the bytes of a trickled answer.
  explicit HttpsFaultPeer(const nlohmann::json& script = nlohmann::json::array(), double interval = 1.0);

  // url is https://127.0.0.1:<port><path>.
  std::string url(const std::string& path = "/servico") const;
  // The peer's certificate, its own authority.
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
  // Requests returns the request lines recorded so far; Sent the bytes the
  // peer managed to send of the answer to request n (-1 while not known).
  nlohmann::json Requests() const;
  long long Sent(int request) const;

 private:
  TempDir dir_;
  std::unique_ptr<ToolProcess> process_;
  int port_ = 0;
};

}  // namespace orvo::testing
