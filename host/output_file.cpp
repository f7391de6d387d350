#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/error.h"

namespace fs = std::filesystem;

namespace vexfx::host {

namespace {

std::string systemError() { return std::strerror(errno); }

// The permissions a file created with mode 0666 gets under the process's umask, as an ordinary output
// would have them (mkstemp-style creation gives 0600).
mode_t ordinaryFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string randomTag() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;  // the kernel's random numbers: the name cannot be guessed beforehand
  std::string tag;
  for (int i = 0; i < 12; ++i) tag += kLetters[device() % (sizeof kLetters - 1)];
  return tag;
}

// Where `target` leads through its symbolic links (a dangling one included): the file a program that
// opens the target for writing writes. The target itself when it is no link.
std::string fileNamedBy(const std::string& target) {
  fs::path at(target);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::error_code error;
    const fs::path next = fs::read_symlink(at, error);
    if (error) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at.string();
}

}  // namespace

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void checkOverwrite(const std::string& target, Overwrite overwrite) {
  if (overwrite != Overwrite::Never || target == "-") return;
  struct stat info {};
  if (lstat(target.c_str(), &info) == 0) {
    throw HostError("output " + target + " exists and -n says never to overwrite it");
  }
}

OutputFile::OutputFile(const std::string& target, Overwrite overwrite) : target_(target), overwrite_(overwrite) {
  if (target == "-") {
    fd_ = STDOUT_FILENO;
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
    return;
  }
  checkOverwrite(target, overwrite);
  placedAt_ = fileNamedBy(target);
  struct stat info {};
  const bool replacing = stat(target.c_str(), &info) == 0;
  if (replacing) {
    if (S_ISDIR(info.st_mode)) throw HostError("cannot write output " + target + ": it is a folder");
    if (!S_ISREG(info.st_mode)) {
      // A FIFO or a device: there is nothing to keep, and a rename would replace it with a file.
      fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) throw HostError("cannot write output " + target + ": " + systemError());
      seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
      return;
    }
  }
  const fs::path path(placedAt_);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = (folder / ("." + path.filename().string() + "." + randomTag() + ".part")).string();
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ordinaryFileMode());
    if (fd_ < 0 && (errno != EEXIST || attempt >= 16)) {
      const std::string why = systemError();
      temporary_.clear();
      throw HostError("cannot write output " + target + ": " + why);
    }
  }
  // The file it replaces keeps its permissions, as it would if it were written in place.
  if (replacing) fchmod(fd_, info.st_mode & 07777);
  seekable_ = true;
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void OutputFile::commit() {
  if (!place(overwrite_ == Overwrite::Yes)) {
    throw HostError("cannot write output " + target_ +
                    ": it appeared during the render and -n says never to overwrite it");
  }
}

bool OutputFile::commitIfAbsent() { return place(false); }

bool OutputFile::place(bool replace) {
  if (fd_ < 0) return true;
  if (fd_ == STDOUT_FILENO) {
    fd_ = -1;
    return true;
  }
  const bool synced = temporary_.empty() || fsync(fd_) == 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (!synced || closed != 0) {
    const std::string why = systemError();
    abandon();
    throw HostError("cannot write output " + target_ + ": " + why);
  }
  if (temporary_.empty()) return true;
  if (!replace) {
    // A link fails if the target is there, or appeared meanwhile, where a rename would replace it.
    if (::link(temporary_.c_str(), placedAt_.c_str()) != 0) {
      const bool present = errno == EEXIST;
      const std::string why = systemError();
      abandon();
      if (present) return false;
      throw HostError("cannot write output " + target_ + ": " + why);
    }
    ::unlink(temporary_.c_str());
  } else if (::rename(temporary_.c_str(), placedAt_.c_str()) != 0) {
    const std::string why = systemError();
    abandon();
    throw HostError("cannot write output " + target_ + ": " + why);
  }
  temporary_.clear();
  return true;
}

}  // namespace vexfx::host
