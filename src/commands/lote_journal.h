// The transmit command's journal of the batches on their way between the HR
// back-end and eSocial, so that none is sent twice and no answer is lost,
// whatever stops a run (a failed hand-back, a killed process, a full disk).
//
// Each batch gets one entry, written durably (flushed, then renamed into
// place) at two moments:
//   - before its document goes to eSocial: the batch Id, the moment and the
//     exact bytes of the batch document (an intent). Nothing is sent when the
//     intent cannot be written.
//   - when eSocial's answer arrives, before anything else is written: the
//     protocol and the record as it will be handed back to the back-end.
// The entry is removed once the back-end holds the batch. An entry carries a
// digest of all it holds, so a cut, emptied or altered entry is told apart
// from a sound one and is never handed back as it stands.
//
// Entries live in one folder per HR back-end address (in a normal form:
// scheme, host in lower case, port, path) and tenant under the per-user state
// folder, which must be the user's own. Transmit runs of one address and
// tenant take the journal's lock first (Travar), so they never overlap. Used
// from one thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace orvo {

// EnderecoNormal returns `url` as scheme://host:port/path with the scheme and
// host in lower case, the port always written (443 for https, 80 for http
// when absent) and no trailing "/" on the path; query and fragment are kept.
// Different spellings of one address give the same text.
std::string EnderecoNormal(const std::string& url);

class LoteJournal {
 public:
  struct Entry {
    std::filesystem::path path;
    std::string lote_id;
    std::string momento;      // when the intent was written, dd/mm/yyyy hh:nn:ss local time
    std::string protocolo;    // eSocial's protocol; empty when none was issued
    std::string body;         // the batch document (intent) or the hand-back's JSON body
    bool respondido = false;  // eSocial's answer is recorded
  };

  struct Pendencias {
    std::vector<Entry> entries;  // oldest first
    // Entries that cannot be trusted (cut, altered, of another address or
    // tenant), already renamed aside with the suffix ".danificado".
    std::vector<std::filesystem::path> danificados;
  };

  // The journal of `base_url` and `tenant` under `state_folder`.
  LoteJournal(const std::filesystem::path& state_folder, const std::string& base_url, std::string tenant);

  // Travar takes this address and tenant's transmit lock, waiting at most
  // `espera` for another run to let go; null when it did not. Raises
  // std::runtime_error when the journal's folder is not the user's own or the
  // lock file cannot be made.
  std::unique_ptr<FileLock> Travar(std::chrono::milliseconds espera) const;

  // Pending returns the entries left by earlier runs and puts damaged ones
  // aside. Raises std::runtime_error naming the file when the folder or an
  // entry cannot be read or moved.
  Pendencias Pending() const;

  // Intencao records, durably, that `documento` of batch `lote_id` is about
  // to be sent. Raises std::runtime_error with the system's reason when it
  // cannot be written.
  Entry Intencao(const std::string& lote_id, const std::string& documento);

  // Respondido replaces `entry` durably by the answered batch: its protocol
  // and hand-back body. Raises std::runtime_error when it cannot be written
  // (the intent then stays).
  void Respondido(Entry& entry, const std::string& protocolo, const std::string& body);

  // Remove deletes an entry whose batch the back-end holds, or that was
  // certainly not received; the folder goes with its last entry. Raises
  // std::runtime_error when it cannot be removed.
  void Remove(const Entry& entry);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  void Gravar(const Entry& entry) const;

  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::string key_;
  std::string base_url_;
  std::string tenant_;
};

}  // namespace orvo
