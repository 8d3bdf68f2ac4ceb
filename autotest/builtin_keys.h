#pragma once
// Public keys built into the tool. Their values are build settings; a build
// without them carries empty keys and refuses every check.
#include <stddef.h>
#include <stdint.h>

namespace velmorra::keys {

// RSA-4096 public key of the bootloader key block in the AVB public-key
// layout (1032 bytes), or empty.
extern const uint8_t kBootloaderKey[];
extern const size_t kBootloaderKeySize;

// RSA-4096 public key (PEM SubjectPublicKeyInfo, 800 characters) that unwraps
// the debug-access key image, or empty.
extern const char kAdbUnwrapKeyPem[];
extern const size_t kAdbUnwrapKeyPemSize;

}  // namespace velmorra::keys
