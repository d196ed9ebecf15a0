// -----------------------------------------------------------------------------
// File: output_file.h
// -----------------------------------------------------------------------------
//
// A new result file, written piece by piece, under a name that no other file
// has: runs in parallel writing into the same folder (the default is /tmp)
// each get their own file, never one another's rows.
//
// The name is claimed by creating the file with O_CREAT|O_EXCL: the first
// free one of "<stem><ext>", "<stem>_2<ext>", "<stem>_3<ext>", ... Nothing
// that stands there already (a file, a symbolic link) is ever replaced or
// written through. The content is written under a temporary name beside it
// and renamed over the claim by Commit, so the name holds an empty file or
// the whole content, never a part.
//
// Example:
//
//   auto file = OutputFile::CreateNew("/tmp", "custom_sql_20260624_153000", ".csv", 0666);
//   if (!file.ok()) return file.error();
//   PLATFORM_RETURN_IF_ERROR(file->Write(header));
//   PLATFORM_RETURN_IF_ERROR(file->Commit());
//   file->path();   // "/tmp/custom_sql_20260624_153000.csv", or ..._2.csv when taken
//
// Not thread-safe; the destructor removes an uncommitted file and its claim.

#ifndef ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_
#define ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/pending_file.h"
#include "platform/result.h"

namespace orvel::big_data {

class OutputFile {
 public:
  // Claims a name in `dir` (which must exist) as described above; the file
  // gets `mode` less the process's umask. Error: "open <path>: <cause>" for
  // the name that could not be made (after many taken names: "file exists").
  static platform::Result<OutputFile> CreateNew(const std::string& dir, std::string_view stem, std::string_view ext,
                                                mode_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // The claimed name.
  const std::string& path() const { return path_; }

  // Buffered; errors read "write <path>: <cause>".
  platform::Status Write(std::string_view data);
  // Flushes and renames the content over the claim.
  platform::Status Commit();

 private:
  OutputFile(std::string path, ino_t claim, mode_t mode, platform::fs::PendingFile content)
      : path_(std::move(path)), claim_(claim), mode_(mode), content_(std::move(content)) {}
  platform::Status FlushBuffer();

  std::string path_;
  ino_t claim_ = 0;  // the inode of the empty file that holds the name
  mode_t mode_ = 0;
  std::optional<platform::fs::PendingFile> content_;  // empty once committed
  std::string buffer_;
};

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_
