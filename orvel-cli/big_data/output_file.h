// -----------------------------------------------------------------------------
// File: output_file.h
// -----------------------------------------------------------------------------
//
// A file written piece by piece that appears under its name only when whole:
// it is made under a unique temporary name in the target folder and renamed
// over the target by Commit. Whatever was at the target (a file, or a
// symbolic link planted there) is replaced, never written through, and a
// failed or abandoned write leaves the target as it was.
//
// Example:
//
//   auto file = OutputFile::Create("/tmp/custom_sql_20260624_153000.csv", 0666);
//   if (!file.ok()) return file.error();
//   PLATFORM_RETURN_IF_ERROR(file->Write(header));
//   PLATFORM_RETURN_IF_ERROR(file->Commit());
//
// Not thread-safe; the destructor removes an uncommitted temporary file.

#ifndef ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_
#define ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::big_data {

class OutputFile {
 public:
  // The folder of `path` must exist. The final file gets the mode of the
  // regular file it replaces, else `mode` less the process's umask. Error:
  // "open <path>: <cause>".
  static platform::Result<OutputFile> Create(std::string path, mode_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Buffered; errors read "write <path>: <cause>".
  platform::Status Write(std::string_view data);
  // Flushes, closes and renames into place.
  platform::Status Commit();

 private:
  OutputFile(std::string path, std::string temp, int fd, mode_t mode)
      : path_(std::move(path)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
  platform::Status FlushBuffer();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  mode_t mode_ = 0;
  std::string buffer_;
};

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_OUTPUT_FILE_H_
