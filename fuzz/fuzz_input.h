// Reading a fuzzer's bytes as a little program of choices: numbers first, whatever is left as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vexfx::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next bytes as an integer (zero once the input is used up).
  template <typename T>
  T take() {
    T value{};
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    if (n > 0) std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  // A number in [0, count).
  uint32_t pick(uint32_t count) { return count == 0 ? 0 : take<uint8_t>() % count; }
  bool flag() { return (take<uint8_t>() & 1) != 0; }

  // Up to `limit` bytes.
  std::string bytes(size_t limit) {
    const size_t n = size_ < limit ? size_ : limit;
    std::string out(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return out;
  }
  std::string rest() { return bytes(size_); }
  bool empty() const { return size_ == 0; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace vexfx::fuzz
