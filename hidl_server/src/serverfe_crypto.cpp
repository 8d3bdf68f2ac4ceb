// Crypto module: encryption and decryption contexts of the HAL core, blocks
// processed in place in the HAL core's secure memory, keyed hashes in three
// steps. Keys are wiped before their buffers are freed and never traced.
#include <hidloxa/key_buffers.h>
#include <hidloxa/serverfe_crypto.h>
#include <oxa_hal/oxa_hal.h>
#include <stdlib.h>

#include <iterator>

namespace hidloxa {
namespace {

#define CR_TRACE(level, c, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_##level, (c).layer, fn, fmt, ##__VA_ARGS__)

constexpr const char* kHmacOpenFn = "_crypto_hmac_open";
constexpr const char* kHmacUpdateFn = "_crypto_hmac_update";
constexpr const char* kHmacFinalizeFn = "_crypto_hmac_finalize";
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// raw[len] of the request into a new buffer `out` owns (none for 0); false
// when the bytes are not all in the request or the allocation fails.
bool readBytes(CmdReader& in, uint32_t len, KeyBuffer* out) {
  out->reset();
  if (len == 0) return true;
  if (in.remaining() < pad4(len)) return false;
  out->reset(malloc(len), len);
  if (!out->get()) return false;
  in.read(out->get(), len);
  return true;
}

uint32_t refused(CommandContext& c, const CommandRow&) {
  CR_TRACE(ERROR, c, c.method, "The client is not supposed to call it (for the moment)");
  return 1;
}

uint32_t getDmaConstraints(CommandContext& c, const CommandRow& row) {
  u32_t dma_alignment = 0, dma_size = 0;
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return CRYPTO_Get_DMA_Constraints(&dma_alignment, &dma_size); });
  if (status != 0) {
    CR_TRACE(ERROR, c, c.method, "CRYPTO_Get_DMA_Constraints failed!");
    return status;
  }
  c.out.write(&dma_alignment, sizeof dma_alignment);
  c.out.write(&dma_size, sizeof dma_size);
  return status;
}

template <STATUS (*Open)(u32_t*)>
uint32_t openContext(CommandContext& c, const CommandRow& row) {
  u32_t handle = 0;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return Open(&handle); });
  if (status != 0) {
    CR_TRACE(ERROR, c, c.method, "%s failed!", row.failText);
    return status;
  }
  c.out.write(&handle, sizeof handle);
  return status;
}

template <STATUS (*Close)(u32_t)>
uint32_t closeContext(CommandContext& c, const CommandRow& row) {
  u32_t handle = c.in.readUint32();
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return Close(handle); });
  if (status != 0 && row.failText) CR_TRACE(ERROR, c, c.method, "%s failed!", row.failText);
  return status;
}

template <STATUS (*SetKey)(u32_t, u32_t, const uint8_t*, u32_t, const uint8_t*, u32_t)>
uint32_t setKey(CommandContext& c, const CommandRow& row) {
  u32_t handle = 0;
  c.in.read(&handle, sizeof handle);
  u32_t algo = c.in.readUint32();
  u32_t key_len = c.in.readUint32();
  u32_t iv_len = c.in.readUint32();
  KeyBuffer key, iv;
  if (!readBytes(c.in, key_len, &key)) {
    CR_TRACE(ERROR, c, c.method, "can't allocate %d bytes for p_key!", static_cast<int>(key_len));
    return 1;
  }
  if (!readBytes(c.in, iv_len, &iv)) {
    CR_TRACE(ERROR, c, c.method, "can't allocate %d bytes for p_iv!", static_cast<int>(iv_len));
    return 1;
  }
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return SetKey(handle, algo, key.get(), key_len, iv.get(), iv_len); });
  if (status != 0) CR_TRACE(ERROR, c, c.method, "%s failed!", row.failText);
  return status;
}

// Encrypt (6) and decrypt (10) in place in secure memory.
template <STATUS (*Process)(u32_t, uint8_t*, u32_t, void*), bool kGuardedFree>
uint32_t processBlock(CommandContext& c, const CommandRow& row) {
  constexpr bool kEncrypt = kGuardedFree;
  u32_t handle = 0;
  if (kEncrypt)
    c.in.read(&handle, sizeof handle);
  else
    handle = c.in.readUint32();
  u32_t buffer_len = c.in.readUint32();
  if (buffer_len == 0) {
    if (kEncrypt)
      CR_TRACE(WARN, c, c.method, "buffer_len=0: nothing to encrypt!");
    else
      CR_TRACE(WARN, c, c.method, "buffer_len=0: nothing to decrypt!");
    return 0;
  }
  // Only bytes the client sent go into the buffer and come back out.
  if (c.in.remaining() < pad4(buffer_len)) {
    CR_TRACE(ERROR, c, c.method, "buffer_len=%u exceeds the request (%zu bytes left)!", buffer_len,
             c.in.remaining());
    return 1;
  }
  void* p_buffer = nullptr;
  uint32_t status = hidloxa_watchdog_guard("CRYPTO_Memory_Alloc(buffer_len, (void **)&p_buffer)",
                                           [&] { return CRYPTO_Memory_Alloc(buffer_len, &p_buffer); });
  if (status != 0 || !p_buffer) {
    CR_TRACE(ERROR, c, c.method, "CRYPTO_Memory_Alloc (len=%d) failed!", static_cast<int>(buffer_len));
    return status != 0 ? status : 1;
  }
  uint8_t* data = static_cast<uint8_t*>(p_buffer);
  c.in.read(data, buffer_len);
  uint32_t result = hidloxa_watchdog_guard(row.guard, [&] { return Process(handle, data, buffer_len, nullptr); });
  if (result == 0)
    c.out.write(data, buffer_len);
  else if (kEncrypt)
    CR_TRACE(ERROR, c, c.method, "CRYPTO_Encrypt failed!");
  else
    CR_TRACE(ERROR, c, c.method, "CRYPTO_Decrypt failed!");
  wipe(data, buffer_len);
  uint32_t freed = kGuardedFree ? hidloxa_watchdog_guard("CRYPTO_Memory_Free(p_buffer)",
                                                         [&] { return CRYPTO_Memory_Free(p_buffer); })
                                : CRYPTO_Memory_Free(p_buffer);
  if (freed != 0) CR_TRACE(ERROR, c, c.method, "CRYPTO_Memory_Free failed!");
  return result != 0 ? result : freed;
}

uint32_t hmacOpen(CommandContext& c, const CommandRow& row) {
  u32_t hash_algo = c.in.readUint32();
  KeyDki key;
  if (key.receive(c.in) != 0) {
    CR_TRACE(ERROR, c, kHmacOpenFn, "deserialize key failed!");
    return 1;
  }
  u32_t hmac_handle = kNoHandle;
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return CRYPTO_Hmac_Open(hash_algo, key.get(), &hmac_handle); });
  if (status == 0)
    c.out.write(&hmac_handle, sizeof hmac_handle);
  else
    CR_TRACE(ERROR, c, kHmacOpenFn, "CRYPTO_Hmac_Open failed!");
  return status;
}

uint32_t hmacUpdate(CommandContext& c, const CommandRow& row) {
  u32_t hmac_handle = kNoHandle;
  c.in.read(&hmac_handle, sizeof hmac_handle);
  KeyDki update_buf;
  if (update_buf.receive(c.in) != 0) {
    CR_TRACE(ERROR, c, kHmacUpdateFn, "deserialize update_buf failed!");
    return 1;
  }
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return CRYPTO_Hmac_Update(hmac_handle, update_buf.get()); });
  if (status != 0) CR_TRACE(ERROR, c, kHmacUpdateFn, "CRYPTO_Hmac_Update failed!");
  return status;
}

uint32_t hmacFinalize(CommandContext& c, const CommandRow& row) {
  u32_t hmac_handle = kNoHandle;
  c.in.read(&hmac_handle, sizeof hmac_handle);
  uint8_t wire[kDkiWireHeaderSize] = {};
  c.in.read(wire, sizeof wire);
  dki_buffer_t digest{};
  decodeDkiHeader(wire, &digest);
  // The capacity is ours: the HAL core may change the record's size.
  const uint32_t capacity = digest.size;
  KeyBuffer owner;
  if (capacity != 0) {
    if (capacity <= outputCapacityLimit()) owner.reset(calloc(1, capacity), capacity);
    if (!owner.get()) {
      CR_TRACE(ERROR, c, kHmacFinalizeFn, "can't allocate %u bytes!", capacity);
      return 1;
    }
  }
  uint8_t* buffer = owner.get();
  digest.p_data = buffer;
  CR_TRACE(DEBUG, c, kHmacFinalizeFn, "INPUT: digest.size=%d, digest.data_len=%d", static_cast<int>(digest.size),
           static_cast<int>(digest.data_len));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return CRYPTO_Hmac_Finalize(hmac_handle, &digest); });
  if (status != 0) {
    CR_TRACE(ERROR, c, kHmacFinalizeFn, "CRYPTO_Hmac_Finalize failed!");
  } else {
    CR_TRACE(DEBUG, c, kHmacFinalizeFn, "OUTPUT: digest.size=%d, digest.data_len=%d", static_cast<int>(digest.size),
             static_cast<int>(digest.data_len));
    if (digest.data_len > capacity) {
      CR_TRACE(ERROR, c, kHmacFinalizeFn,
               "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!", capacity,
               digest.data_len);
      status = 1;
    } else {
      dki_buffer_t reply{digest.size, digest.data_len, buffer};
      hidloxa_utils_serializeDKIBuffer(&reply, c.out);
    }
  }
  return status;
}

template <CommandFn Step>
uint32_t hmacStep(CommandContext& c, const CommandRow& row) {
  uint32_t status = Step(c, row);
  if (status != 0) {
    const char* fn = Step == hmacOpen ? kHmacOpenFn : Step == hmacUpdate ? kHmacUpdateFn : kHmacFinalizeFn;
    CR_TRACE(ERROR, c, c.method, "%s failed!", fn);
  }
  return status;
}

const CommandRow kCryptoRows[] = {
    typedRow(0, "CRYPTO_Get_Capabilities(&capability)",
             +[](Out<Raw<u32_t>>& capability) -> uint32_t { return CRYPTO_Get_Capabilities(&capability.v.v); }),
    handRow(1, refused),
    handRow(2, refused),
    CommandRow{3, "CRYPTO_Get_DMA_Constraints(&dma_alignment, &dma_size)", getDmaConstraints},
    CommandRow{4, "CRYPTO_Encrypt_Open(&handle)", openContext<CRYPTO_Encrypt_Open>, nullptr, "CRYPTO_Encrypt_Open"},
    CommandRow{5, "CRYPTO_Encrypt_Set_Key(handle, algo, p_key, key_len, p_iv, iv_len)",
               setKey<CRYPTO_Encrypt_Set_Key>, nullptr, "CRYPTO_Encrypt_Set_Key"},
    CommandRow{6, "CRYPTO_Encrypt(handle, p_buffer, buffer_len, NULL)", processBlock<CRYPTO_Encrypt, true>},
    CommandRow{7, "CRYPTO_Encrypt_Close(handle)", closeContext<CRYPTO_Encrypt_Close>, nullptr,
               "CRYPTO_Encrypt_Close"},
    CommandRow{8, "CRYPTO_Decrypt_Open(&handle)", openContext<CRYPTO_Decrypt_Open>, nullptr, "CRYPTO_Decrypt_Open"},
    CommandRow{9, "CRYPTO_Decrypt_Set_Key(handle, algo, p_key, key_len, p_iv, iv_len)",
               setKey<CRYPTO_Decrypt_Set_Key>, nullptr, "CRYPTO_Decrypt_Set_Key"},
    CommandRow{10, "CRYPTO_Decrypt(handle, p_buffer, buffer_len, NULL)", processBlock<CRYPTO_Decrypt, false>},
    CommandRow{11, "CRYPTO_Decrypt_Close(handle)", closeContext<CRYPTO_Decrypt_Close>, nullptr,
               "CRYPTO_Decrypt_Close"},
    CommandRow{12, "CRYPTO_Hmac_Open(hash_algo, &key, &hmac_handle)", hmacStep<hmacOpen>},
    CommandRow{13, "CRYPTO_Hmac_Update(hmac_handle, &update_buf)", hmacStep<hmacUpdate>},
    CommandRow{14, "CRYPTO_Hmac_Finalize(hmac_handle, &digest)", hmacStep<hmacFinalize>},
    CommandRow{15, "CRYPTO_Hmac_Close(hmac_handle)", closeContext<CRYPTO_Hmac_Close>, nullptr, "CRYPTO_Hmac_Close"},
};

}  // namespace

const CommandTable kCryptoTable{kCryptoRows, std::size(kCryptoRows), TRACES_LAYER_CRYPTO, "process"};

}  // namespace hidloxa
