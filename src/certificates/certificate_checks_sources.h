// What the certificate check shares between its common part and each
// system's sources: the certificates a source listed, and the per-system
// half that opens the configured sources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "certificates/certificate_source.h"
#include "platform/check_result.h"
#include "platform/date_time.h"

namespace orvo {

struct Found {
  std::string name;
  DateTime expires = 0;
  std::string origin;
  std::string numero_serie;
  bool unread = false;  // a file listed by its name: its certificate is read when chosen
};

// Listing of one source: its certificates, and what it could not list.
struct SourceListing {
  std::vector<Found> found;
  std::vector<std::string> warnings;
};

// ListSource lists one source as the store would.
SourceListing ListSource(std::unique_ptr<CertificateSource> source);

// Finish turns a listing into the source's result; problems with single
// certificates make it a warning.
CheckResult Finish(std::string subject, std::string detail, const SourceListing& listing);

// CheckConfiguredSources (one per system) appends one result per configured
// source and every certificate found to `all`.
void CheckConfiguredSources(std::vector<CheckResult>& out, std::vector<Found>& all);

// NoCertificateRemedy (one per system) says where certificates come from.
std::string NoCertificateRemedy();

}  // namespace orvo
