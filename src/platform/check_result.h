// One line of the set-up check (`native.app.orvo doctor`): what was looked
// at, how it stands, what was seen and, when it is not well, what the user
// can do about it. Every layer reports on the subjects it owns in this form.
#pragma once

#include <string>

namespace orvo {

enum class CheckStatus {
  kOk,       // as it should be
  kWarning,  // works, but needs attention soon (a certificate about to expire)
  kFailure,  // something the agent needs is missing or broken
};

struct CheckResult {
  std::string subject;  // what was checked ("Pasta Docs", "Servidor de RH")
  CheckStatus status = CheckStatus::kOk;
  std::string detail;  // what was seen; may hold several lines, never a secret
  std::string remedy;  // what to do; empty when the status is kOk
};

}  // namespace orvo
