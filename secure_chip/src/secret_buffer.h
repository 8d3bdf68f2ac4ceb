#pragma once
// The one owner of the heap buffers the library builds for a command: zero
// filled when taken, wiped with explicit_bzero and freed when the owner goes,
// on every path. Every such buffer may hold key material.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <tee_client_api.h>

namespace orv {

class SecretBuffer {
 public:
  SecretBuffer() = default;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { release(); }

  // Takes a zero-filled buffer of len bytes (at least one byte is taken, so
  // an empty buffer still has an address). False, owning nothing, when len
  // exceeds the largest shared buffer or memory is short.
  bool alloc(uint64_t len) {
    release();
    if (len > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) return false;
    p_ = static_cast<uint8_t*>(calloc(1, len ? size_t(len) : 1));
    n_ = p_ ? size_t(len) : 0;
    return p_ != nullptr;
  }
  uint8_t* data() const { return p_; }
  size_t size() const { return n_; }

 private:
  void release() {
    if (p_ == nullptr) return;
    explicit_bzero(p_, n_ ? n_ : 1);
    free(p_);
    p_ = nullptr;
    n_ = 0;
  }
  uint8_t* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace orv
