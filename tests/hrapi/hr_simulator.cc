/*
 * Starts the simulator as a child process and exchanges data with it through files in one
 * temporary folder. The constructor writes the fixture, launches the script and takes the address
 * and certificate path from the JSON it reports when ready. Requests and Lotes read files the
 * simulator writes, and SetFaults writes the one it reads. The free functions build the tokens
 * that tests log in with and look up recorded headers.
 */
#include "hrapi/hr_simulator.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "support/subprocess.h"
#include "support/tool_process.h"

namespace orvo::testing {

HrSimulator::HrSimulator(const nlohmann::json& fixture) {
  const std::string fixture_path = dir_.Write("fixture.json", fixture.dump()).string();
  const std::string script = SourceDir() + "/tools/hr_simulator/hr_simulator.py";
  const std::vector<std::string> args = {script,
                                         "--fixture",
                                         fixture_path,
                                         "--tls-dir",
                                         (dir_.path() / "tls").string(),
                                         "--record",
                                         (dir_.path() / "requests.jsonl").string(),
                                         "--faults-file",
                                         (dir_.path() / "faults.json").string(),
                                         "--state-file",
                                         (dir_.path() / "state.json").string(),
                                         "--exit-on-stdin-eof"};
  process_ = std::make_unique<ToolProcess>("HR simulator", args);
  // at() throws when a key is missing, so an object that was constructed has its port, address and
  // certificate path.
  const nlohmann::json& ready = process_->ready();
  port_ = ready.at("port").get<int>();
  url_ = ready.at("url").get<std::string>();
  ca_file_ = ready.at("ca_file").get<std::string>();
}

HrSimulator::~HrSimulator() = default;

std::vector<nlohmann::json> HrSimulator::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path() / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

nlohmann::json HrSimulator::Lotes() const {
  std::ifstream in(dir_.path() / "state.json");
  if (!in) return nlohmann::json::array();
  return nlohmann::json::parse(in).at("lotes");
}

void HrSimulator::SetFaults(const nlohmann::json& faults) const {
  // Written aside and renamed, because a rename within a folder replaces the target in one step:
  // the simulator reads either the old faults or the new ones, not half a file.
  dir_.Write("faults.json.tmp", faults.dump());
  std::filesystem::rename(dir_.path() / "faults.json.tmp", dir_.path() / "faults.json");
}

std::string Base64(const std::string& bytes, bool url_safe, bool padding) {
  const char* alphabet = url_safe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                  : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing i + 2 < size rather than i < size - 2 keeps short input right, since size is unsigned
  // and 0 - 2 would wrap around.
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
    // One or two bytes remain and are placed at the top of the 24 bits. "Ma" gives 0x4D6100, whose
    // first three groups 19, 22 and 4 are "TWE", then "=" with padding. "M" alone gives "TQ" and
    // "==".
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
  // The last part is fixed text and is not computed from the other two.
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
