#pragma once
// Buffers that may hold key material: each has one owner that wipes its whole
// capacity and frees it when the owner goes, on every path, so no key bytes
// linger in freed memory. Used by the ZCA, CRYPTO, DSC and PVR commands; each
// call works on buffers of its own command.
#include <hidloxa/cmdbuf.h>
#include <oxa_hal/oxa_hal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace hidloxa {

// The one wiping function: zeroes `n` bytes at `p` (null or 0: nothing), in a
// way the compiler may not drop.
inline void wipe(void* p, size_t n) {
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}

// Owns a block from malloc/calloc of `capacity` bytes; wipes and frees it
// when reset or destroyed.
class KeyBuffer {
 public:
  KeyBuffer() = default;
  KeyBuffer(void* p, size_t capacity) : p_(static_cast<uint8_t*>(p)), capacity_(p ? capacity : 0) {}
  ~KeyBuffer() { reset(); }
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  KeyBuffer(KeyBuffer&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), capacity_(std::exchange(o.capacity_, 0)) {}
  KeyBuffer& operator=(KeyBuffer&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }

  // Wipes and frees the block held, then holds `p` (of `capacity` bytes).
  void reset(void* p = nullptr, size_t capacity = 0) {
    wipe(p_, capacity_);
    free(p_);
    p_ = static_cast<uint8_t*>(p);
    capacity_ = p ? capacity : 0;
  }
  uint8_t* get() const { return p_; }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* p_ = nullptr;
  size_t capacity_ = 0;
};

// A key blob of the request (u32 length, bytes): `*len` bytes owned by `key`
// (null and 0 for length 0). False as readBlob.
inline bool readKeyBlob(CmdReader& in, KeyBuffer* key, uint32_t* len) {
  uint8_t* p = nullptr;
  int r = readBlob(in, &p, len);
  key->reset(p, *len);
  return r == 0;
}

// A dki record received from the request whose data may hold key bytes. The
// record is what the HAL core gets; the data stays owned with the capacity
// the codec allocated, whatever the HAL core does to the record's fields.
class KeyDki {
 public:
  KeyDki() = default;
  KeyDki(const KeyDki&) = delete;
  KeyDki& operator=(const KeyDki&) = delete;
  dki_buffer_t& record() { return record_; }
  dki_buffer_t* get() { return &record_; }
  // Receives header and data (hidloxa_utils_deserializeDKIBuffer); 1 when
  // that fails.
  int receive(CmdReader& in) {
    int r = hidloxa_utils_deserializeDKIBuffer(in, &record_);
    adopt();
    return r;
  }
  // Receives the data of a record whose header is already in record()
  // (hidloxa_utils_finishDeserializeDKIBuffer).
  int finishReceive(CmdReader& in) {
    int r = hidloxa_utils_finishDeserializeDKIBuffer(in, &record_);
    adopt();
    return r;
  }

 private:
  void adopt() { data_.reset(record_.p_data, record_.size); }

  dki_buffer_t record_{};
  KeyBuffer data_;
};

}  // namespace hidloxa
