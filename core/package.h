// Packages: a small header, an optional RSA signature and a ZIP archive whose
// bytes are scrambled with a per-file value. Print layouts are the one kind.
//
//   magic "Velmoranth layout", 0, flag (0 signed, 1 unsigned),
//   scrambling value (8 bytes, little-endian),
//   signature (512 bytes, signed packages only: RSA PKCS #1 v1.5 over the
//   SHA-512 of the payload as stored, big-endian),
//   payload (the scrambled ZIP) to the end of the file.
//
// Signatures are checked with the public key installed in the data folder;
// the private key that signs the shipped layouts never reaches a program.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/raii.h"

inline constexpr int VEL_PACKAGE_KIND_LAYOUT = 2;

enum : int {
  VEL_PACKAGE_FLAG_SIGNED = 0,
  VEL_PACKAGE_FLAG_UNSIGNED = 1,
};

inline constexpr size_t VEL_PACKAGE_SIGNATURE_SIZE = 512;
// The verifying key, a canonical S-expression in nettle's public-key form,
// under this name in the data folder.
inline constexpr const char* VEL_PACKAGE_PUBLIC_KEY_FILE_NAME = "layout_public_key.sexp";
// Signed payloads are verified and served from memory, so what was checked
// is what gets read; this bounds that memory.
inline constexpr uint64_t VEL_PACKAGE_MAX_SIGNED_PAYLOAD_SIZE = 256u * 1024 * 1024;

// The verifying key, parsed, with the bytes it was parsed from. Immutable, so
// the threads of one listing share it.
struct VelPackagePublicKey;
// Reads and parses the installed key; null with "Invalid key.". A listing
// loads it once for all its packages.
std::shared_ptr<const VelPackagePublicKey> vel_package_load_public_key();
// Whether two keys are the same key (null is no key).
bool vel_package_public_key_equal(const VelPackagePublicKey* a, const VelPackagePublicKey* b);

// A libzip source that yields the unscrambled payload; is_signed (may be
// null) tells whether the package was signed and verified. A signed package
// is verified with the key given, else with the installed key read for it.
// Null with the error text.
zip_source_t* vel_package_create_zip_source_for_reading(const std::string& path, int kind,
                                                        bool* is_signed,
                                                        const VelPackagePublicKey* key = nullptr);
// The payload as a read-only archive.
zip_t* vel_package_open_zip_archive_for_reading(const std::string& path, int kind, bool* is_signed,
                                                const VelPackagePublicKey* key = nullptr);
// The whole unscrambled payload, NUL-terminated beyond its length.
VelGPtr<uint8_t> vel_package_decode(const std::string& path, int kind, bool* is_signed,
                                    size_t* length);

// Writes a package. The flag is VEL_PACKAGE_FLAG_SIGNED exactly when a private
// key (a canonical S-expression of an RSA key pair) is given; otherwise
// "Invalid key.". The payload is left as it was. The file is replaced safely:
// a failed write keeps the old file and leaves no partial one.
bool vel_package_encode_to_file(const std::string& path, int kind, int flag,
                                uint64_t scrambling_value, const void* private_key,
                                size_t private_key_length, const void* payload,
                                size_t payload_length);
bool vel_package_encode_to_stream(FILE* file, int kind, int flag, uint64_t scrambling_value,
                                  const void* private_key, size_t private_key_length,
                                  const void* payload, size_t payload_length);

// The verifying key's path in the data folder.
std::optional<std::string> vel_package_get_public_key_path();

// Scrambling. The transform is keyed by the value and each byte's position in
// the payload, and undoes itself when applied again.

uint64_t vel_disguise_generate_key();
// Offset is the position of the buffer's first byte within the payload, so
// any piece can be transformed on its own.
void vel_disguise_apply_to_buf(void* buffer, size_t length, uint64_t scrambling_value,
                               uint64_t offset);
// A seekable source over the file from the payload offset to its end that
// unscrambles what it reads. On success the source owns the file; on failure
// it stays the caller's.
zip_source_t* vel_disguise_create_zip_source_for_reading(FILE* file, uint64_t payload_offset,
                                                         uint64_t scrambling_value);
