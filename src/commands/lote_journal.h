// The transmit command's journal of batches that eSocial has received but the
// HR back-end has not yet taken back. Each entry is written durably, exactly
// as it will be handed back, before the hand-back, and removed only once the
// back-end accepted it; so a failed hand-back or a killed process loses
// nothing, and the next transmit run hands the entries back first instead of
// sending the batches to eSocial again.
//
// Entries live in one folder per HR back-end address and tenant under the
// per-user state folder, one file per batch, read back in the order written.
// An entry is only ever read for the address and tenant that wrote it. Used
// from one thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvo {

class LoteJournal {
 public:
  struct Entry {
    std::filesystem::path path;
    std::string protocolo;
    std::string lote_id;
    std::string body;  // the hand-back's JSON body
  };

  // The journal of `base_url` and `tenant` under `state_folder`.
  LoteJournal(const std::filesystem::path& state_folder, std::string base_url, std::string tenant);

  // Pending returns the entries not yet taken back, oldest first. Raises
  // std::runtime_error naming the file when an entry cannot be read.
  std::vector<Entry> Pending() const;

  // Add writes an entry durably and returns it. Raises std::runtime_error
  // when it cannot be written.
  Entry Add(const std::string& protocolo, const std::string& lote_id, const std::string& body);

  // Remove deletes an entry the back-end accepted. Raises std::runtime_error
  // when it cannot be removed.
  void Remove(const Entry& entry);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string base_url_;
  std::string tenant_;
};

}  // namespace orvo
