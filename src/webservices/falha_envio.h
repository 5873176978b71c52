// Telling, after a failed request, whether it certainly never reached the
// peer: a request refused before a byte of it left (the name did not
// resolve, the connection or the TLS handshake failed), or one the peer
// answered with an error status rather than a receipt. Anything else (a
// time-out, a connection cut after the request went) leaves it open whether
// the peer holds the request.
#pragma once

namespace orvo {

class DocSSLHttpClass;

// NaoRecebido is true when the last exchange of `transporte` failed in a way
// that proves the peer did not take the request.
bool NaoRecebido(const DocSSLHttpClass& transporte);

}  // namespace orvo
