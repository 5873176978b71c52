// Exceptions of the eSocial engine, certificates and signature. Messages are
// the texts shown to the user, exactly as the program words them.
#pragma once

#include <stdexcept>
#include <string>

namespace orvo {

// Every failure of the engine, the certificate layer and the XML signature.
class EngineException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An invalid event or batch document.
class EsocialException : public EngineException {
 public:
  using EngineException::EngineException;
};

// The certificate's private key cannot be exported.
class EngineExceptionNoPrivateKey : public EngineException {
 public:
  using EngineException::EngineException;
};

}  // namespace orvo
