// Where an output is written while a render runs: a temporary file beside the target, renamed over it
// only when the output is complete, so that a render that fails, is refused or crashes never destroys an
// existing file and a reader never sees half a file. "-" is standard output, written as it comes.
#pragma once

#include <string>

namespace vexfx::host {

enum class Overwrite { Yes, Never };

class OutputFile {
 public:
  // Creates the temporary file (exclusively, with a name no one can predict, never through a link) in the
  // target's folder. A target that exists and is not a regular file (a FIFO, a device) is written in
  // place. A target that is a symbolic link is written where the link leads, and a file that is replaced
  // keeps its permissions. Throws HostError naming the target.
  OutputFile(const std::string& target, Overwrite overwrite);
  ~OutputFile();  // removes the temporary file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  bool seekable() const { return seekable_; }
  bool isStandardOutput() const { return target_ == "-"; }

  // Flushes the data to disk, closes the file and renames it over the target (or, with Overwrite::Never,
  // to the target only if there is none still). Throws HostError naming the target.
  void commit();
  // The same, but the file takes the target's name only where there is no file there, whatever the
  // overwrite mode: for the output of a render that failed. False when there was one: it stays as it
  // was and the temporary file is removed.
  bool commitIfAbsent();
  // Closes and removes the temporary file; the target stays as it was.
  void abandon();

 private:
  // commit() and commitIfAbsent(): false when `replace` is false and the target exists.
  bool place(bool replace);

  std::string target_;
  std::string placedAt_;   // the file the target names: the target, or where its symbolic links lead
  std::string temporary_;  // empty when the target itself is written
  Overwrite overwrite_;
  int fd_ = -1;
  bool seekable_ = false;
};

// Writes `size` bytes to `fd`, again after a signal or a short write; false with errno on an error.
bool writeAll(int fd, const void* data, size_t size);

// Refuses (HostError naming it) a target that exists when overwriting is not allowed. Checked before
// anything starts, so that -n fails before a render instead of after it.
void checkOverwrite(const std::string& target, Overwrite overwrite);

}  // namespace vexfx::host
