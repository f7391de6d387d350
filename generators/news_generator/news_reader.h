// The news file as a buffered text-mode input stream: CR LF reads as LF, a 0x1A byte ends the data,
// and an entry is read as a line of at most 63 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexfx {

class NewsReader {
 public:
  static constexpr size_t kEntryBytes = 64;  // 63 bytes of text and the terminating zero

  // Opens `name` for reading, creating it empty if it does not exist; on failure the failure flag is set.
  explicit NewsReader(const char* name);
  ~NewsReader();
  NewsReader(const NewsReader&) = delete;
  NewsReader& operator=(const NewsReader&) = delete;

  // Reads up to a line feed (consumed, not stored) or 63 bytes (the next byte stays unread) into
  // `text`, always zero-terminated. At the end of the data the end-of-file flag is set, and the failure
  // flag too when nothing was stored. A stream that is not good only sets the failure flag and gives an
  // empty entry.
  void ReadEntry(char (&text)[kEntryBytes]);

  bool eof() const { return eof_; }
  bool fail() const { return fail_; }
  bool good() const { return !eof_ && !fail_; }

  // Closes the file: both flags cleared if that worked, else the failure flag set.
  void Close();
  // Opens `name` again on this stream; a failure adds the failure flag.
  void Reopen(const char* name);

 private:
  bool open(const char* name);
  int rawByte();  // the next byte of the file, or -1 at its end or on a read error
  int peekRaw();
  int nextByte();  // the next byte after the text-mode translation, or -1 at the end of the data
  bool refill();

  int fd_ = -1;
  bool eof_ = false;
  bool fail_ = false;
  bool dataEnded_ = false;  // end of file, a read error or a 0x1A byte was met
  size_t next_ = 0;
  size_t filled_ = 0;
  uint8_t buffer_[4096];
};

}  // namespace vexfx
