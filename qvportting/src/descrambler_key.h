#pragma once
// The key buffer of the descrambler key commands: 64 bytes that start zeroed
// and are wiped when the buffer goes, on every path, so that no key stays on
// the stack after the call that used it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace portting {

class DescramblerKey {
 public:
  static constexpr size_t kCapacity = 64;

  DescramblerKey() { memset(bytes_, 0, sizeof bytes_); }
  DescramblerKey(const DescramblerKey&) = delete;
  DescramblerKey& operator=(const DescramblerKey&) = delete;
  ~DescramblerKey() { wipe(); }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }

  // Clears the bytes in a way the compiler may not drop as a dead store.
  void wipe() { explicit_bzero(bytes_, sizeof bytes_); }

 private:
  uint8_t bytes_[kCapacity];
};

}  // namespace portting
