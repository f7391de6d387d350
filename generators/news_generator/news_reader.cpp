#include "generators/news_generator/news_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexplatform/files.h"

namespace vexfx {

namespace {
constexpr int kEndOfFileMark = 0x1A;
constexpr mode_t kDefaultProtection = 0644;
}  // namespace

NewsReader::NewsReader(const char* name) {
  if (!open(name)) fail_ = true;
}

NewsReader::~NewsReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool NewsReader::open(const char* name) {
  if (fd_ >= 0) return false;  // already open
  // Opened without blocking so that a FIFO of that name cannot hang the host; only a regular file is
  // news (a directory or a device of that name counts as a file that cannot be opened). The name is
  // resolved in the folder of the instance being called (the process's current folder unless the host
  // says otherwise).
  const int fd = vexOpenModuleFile(name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, kDefaultProtection);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  next_ = filled_ = 0;
  dataEnded_ = false;
  return true;
}

void NewsReader::Close() {
  if (fd_ >= 0 && ::close(fd_) == 0) {
    fd_ = -1;
    eof_ = fail_ = false;
    return;
  }
  fd_ = -1;  // a failed close still gives the descriptor up
  fail_ = true;
}

void NewsReader::Reopen(const char* name) {
  if (!open(name)) fail_ = true;
}

bool NewsReader::refill() {
  if (fd_ < 0) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      next_ = 0;
      filled_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;  // end of file, or a read error, which counts as the end
  }
}

int NewsReader::rawByte() {
  if (next_ == filled_ && !refill()) return -1;
  return buffer_[next_++];
}

int NewsReader::peekRaw() {
  if (next_ == filled_ && !refill()) return -1;
  return buffer_[next_];
}

int NewsReader::nextByte() {
  if (dataEnded_) return -1;
  const int c = rawByte();
  if (c < 0 || c == kEndOfFileMark) {
    dataEnded_ = true;
    return -1;
  }
  if (c == '\r' && peekRaw() == '\n') {
    ++next_;
    return '\n';
  }
  return c;  // a carriage return not followed by a line feed is part of the line
}

void NewsReader::ReadEntry(char (&text)[kEntryBytes]) {
  if (!good()) {
    fail_ = true;
    text[0] = '\0';
    return;
  }
  size_t stored = 0;
  while (stored < kEntryBytes - 1) {
    const int c = nextByte();
    if (c < 0) {
      eof_ = true;
      if (stored == 0) fail_ = true;
      break;
    }
    if (c == '\n') break;
    text[stored++] = static_cast<char>(c);
  }
  text[stored] = '\0';
}

}  // namespace vexfx
