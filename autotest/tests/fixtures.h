#pragma once
// Signed fixtures of the autotest tests, made with the build's throwaway key
// pair: bootloader key blocks and debug-access key images.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace qvtest {

using Bytes = std::vector<uint8_t>;

// Plaintext of a bootloader key block: PKCS #1 v1.5 type-1 padding (or, with
// padded false, random bytes below the modulus), the usage bytes, a chip id.
Bytes bootloaderPlaintext(const uint8_t usage[4], bool padded);
// The raw RSA private operation on a 512-byte plaintext (the signature value).
Bytes signRaw(const Bytes& plaintext);
// A signed bootloader key block.
Bytes bootloaderBlock(const uint8_t usage[4], bool padded = true);

// Wraps key text into 512-byte blocks of at most `perBlock` bytes each
// (PKCS #1 v1.5 type 1 with the private key).
Bytes wrapKeyText(const std::string& text, size_t perBlock = 501);
// Frames wrapped blocks: L, M, blocks, CRC-32; then `trailer` bytes.
Bytes keyImage(uint32_t minimum, const Bytes& wrapped, const Bytes& trailer = {});
// Fixes the CRC of a framed image after its bytes were changed.
void fixCrc(Bytes& image);

uint32_t le32(const uint8_t* p);
uint32_t crc(const Bytes& bytes);

// Replaces the last four bytes so that the CRC-32 of the whole equals target.
void forceCrc(Bytes& bytes, uint32_t target);

// Writes a sparse misc partition of 2 MiB at root/dev/block/<name>.
std::string makeMisc(const std::string& root, const std::string& name = "misc");
void writeAt(const std::string& path, off_t offset, const Bytes& bytes);
Bytes readAt(const std::string& path, off_t offset, size_t size);

}  // namespace qvtest
