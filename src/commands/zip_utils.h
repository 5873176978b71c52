// Zip archive utilities: extraction into a folder (all entries or a named
// few), temporary folders, single-entry archive creation and folder removal.
//
// Extraction refuses, before writing anything, an archive with an entry that
// could land outside the target folder: an absolute name, a drive letter, a
// ".." component (with "/" or "\" as separator), a symbolic link, or a folder
// below the target that is a symbolic link (the target itself may be one).
// It also refuses, before writing, a name the target's file system cannot
// hold and entries whose declared sizes add up to more than the
// ORVO_UNZIP_MAX_BYTES setting (4 GiB by default) or the free space there.
// Each entry is written under a scratch name in its folder and takes its own
// name only once its data proved whole (CRC, no more bytes than declared); an
// entry that fails leaves nothing, the ones before it stay. No state;
// CreateZipFile calls are serialised by one process-wide lock, the other
// operations take none.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class ZipUtils {
 public:
  // ExtractFilesTo unpacks the entries whose stored names are in files_name
  // (all entries when it is empty) into path, recreating their folders and
  // replacing files of the same name. A null stream does nothing. Raises
  // std::runtime_error for an empty, damaged or refused archive and for file
  // system errors, and SettingsError for a bad ORVO_UNZIP_MAX_BYTES; entries
  // written before a failing one stay.
  static void ExtractFilesTo(std::istream* zip_stream, const std::string& path,
                             const std::vector<std::string>& files_name = {});
  static void ExtractFilesTo(std::string_view zip_bytes, const std::string& path,
                             const std::vector<std::string>& files_name = {});

  // ExtractArchiveFileTo is ExtractFilesTo reading the archive from the file
  // zip_path, which is never loaded whole.
  static void ExtractArchiveFileTo(const std::string& zip_path, const std::string& path,
                                   const std::vector<std::string>& files_name = {});

  // GetPathExtractedFiles extracts into a new CreateTempPath folder and
  // returns it; the caller removes it (DeleteDirectory).
  static std::string GetPathExtractedFiles(std::istream* zip_stream, const std::vector<std::string>& files_name = {});
  static std::string GetPathExtractedFiles(std::string_view zip_bytes, const std::vector<std::string>& files_name = {});

  // CreateTempPath creates and returns a new empty folder, named by a random
  // 32-digit upper-case hexadecimal GUID, under the temporary folder (with a
  // trailing separator), or under the program folder's TMP when there is no
  // temporary folder.
  static std::string CreateTempPath();

  // CreateZipFile writes the archive path + ".zip" (replacing it) holding
  // content_bytes as one entry named after the last component of path.
  static void CreateZipFile(const std::string& path, std::string_view content_bytes);

  // CreateZipFile adds content_bytes as the entry content_file_name (replacing
  // an entry of that name) to the archive zip_path, creating the archive and
  // its folder when missing.
  static void CreateZipFile(const std::string& zip_path, std::string_view content_bytes,
                            const std::string& content_file_name);

  // DeleteDirectory removes the folder and its content at once; failures are
  // ignored. A symbolic link is removed, never followed.
  static void DeleteDirectory(const std::string& path);

 private:
  static void AddToZipFile(const std::string& zip_path, std::string_view content_bytes, const std::string& entry_name);
};

}  // namespace orvo
