/*
 * Reads and writes package files. Each file is a kind's 17-byte magic, a zero byte, a flag byte
 * and an 8-byte little-endian scrambling value. A signed file then has a fixed-size RSA signature,
 * and the payload follows, XORed with a keystream made from the value. Reading checks the header.
 * An unsigned payload is streamed through a libzip function source that unscrambles as it reads. A
 * signed one is read whole, hashed, verified and unscrambled in memory, then offered as a buffer
 * source. Writing signs the SHA-512 of the scrambled payload when a private key is given, then
 * writes the header, the signature and the payload, scrambling it one piece at a time.
 */
#include "core/package.h"

#include <fcntl.h>
#include <glib.h>
#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>
#include <nettle/sha2.h>
#include <nettle/yarrow.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/zip_access.h"

namespace {

// Matches the magic text of each kind without its terminator: "Velmoranth layout" is exactly 17
// characters.
constexpr size_t kMagicLength = 17;
constexpr size_t kValueSize = 8;
// Magic, zero byte, flag byte, then the value: 17 + 2 + 8 = 27 bytes before an unsigned payload.
constexpr size_t kUnsignedPayloadOffset = kMagicLength + 2 + kValueSize;
constexpr size_t kSignedPayloadOffset = kUnsignedPayloadOffset + VEL_PACKAGE_SIGNATURE_SIZE;
// The unit in which payloads are read, hashed and scrambled, so the scratch buffers stay at 64 KiB
// whatever the payload size.
constexpr size_t kPieceSize = 64 * 1024;
// A 4096-bit public key takes 560 bytes; anything far larger is not a key.
constexpr int64_t kMaxPublicKeyFileSize = 64 * 1024;

struct PackageKind {
  int kind;
  const char* magic;
  const char* name;
};

// The only kind so far. find_kind searches it, so adding a kind takes just an entry here.
constexpr PackageKind kKinds[] = {
    {VEL_PACKAGE_KIND_LAYOUT, "Velmoranth layout", "layout"},
};

const PackageKind* find_kind(int kind) {
  for (const PackageKind& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  // Sets the error text itself, so callers can return at once on null.
  vel_error_set("Unknown package kind.");
  return nullptr;
}

// Reads exactly n bytes. False at a short read, with `read_error` telling a
// read error from the end of the file.
bool read_exactly(FILE* file, void* buffer, size_t n, bool* read_error) {
  // fread returns fewer bytes both at end of file and on error; ferror tells them apart for the
  // caller's message.
  size_t got = std::fread(buffer, 1, n, file);
  *read_error = got < n && std::ferror(file) != 0;
  return got == n;
}

// Owns a nettle key: initialised on construction and cleared once on destruction, which is why
// copying is deleted.
class RsaPublicKey {
 public:
  RsaPublicKey() { rsa_public_key_init(&key_); }
  ~RsaPublicKey() { rsa_public_key_clear(&key_); }
  RsaPublicKey(const RsaPublicKey&) = delete;
  RsaPublicKey& operator=(const RsaPublicKey&) = delete;
  rsa_public_key* get() { return &key_; }
  const rsa_public_key* get() const { return &key_; }

 private:
  rsa_public_key key_;
};

class RsaPrivateKey {
 public:
  RsaPrivateKey() { rsa_private_key_init(&key_); }
  ~RsaPrivateKey() { rsa_private_key_clear(&key_); }
  RsaPrivateKey(const RsaPrivateKey&) = delete;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;
  rsa_private_key* get() { return &key_; }

 private:
  rsa_private_key key_;
};

// The same ownership for a GMP integer, used to hold signatures.
class Mpz {
 public:
  Mpz() { mpz_init(value_); }
  ~Mpz() { mpz_clear(value_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  mpz_ptr get() { return value_; }

 private:
  mpz_t value_;
};

}  // namespace

// The parsed key together with the raw file bytes, which are what vel_package_public_key_equal
// compares.
struct VelPackagePublicKey {
  RsaPublicKey rsa;
  std::string bytes;
};

namespace {

// The file is checked for existence, regular type and size before reading, and the read itself is
// bounded by the same limit. Only a public key is parsed: the private-key argument is null.
std::shared_ptr<const VelPackagePublicKey> load_public_key() {
  std::optional<std::string> path = vel_package_get_public_key_path();
  VelFsInfo info;
  if (!path || !vel_fs_utils_get_info(*path, info)) {
    vel_error_append("Invalid key.");
    return nullptr;
  }
  if (!info.exists || !info.is_regular_file || info.size > kMaxPublicKeyFileSize) {
    vel_error_set("Invalid key.");
    return nullptr;
  }
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (!vel_stream_copy_from_file_path_to_memory(*path, static_cast<uint64_t>(kMaxPublicKeyFileSize),
                                                &data, &length)) {
    vel_error_append("Invalid key.");
    return nullptr;
  }
  auto key = std::make_shared<VelPackagePublicKey>();
  // The length is checked again here, whatever the earlier check of the file's size said.
  if (length > static_cast<size_t>(kMaxPublicKeyFileSize) ||
      rsa_keypair_from_sexp(key->rsa.get(), nullptr, 0, length, data.get()) == 0) {
    vel_error_set("Invalid key.");
    return nullptr;
  }
  key->bytes.assign(reinterpret_cast<const char*>(data.get()), length);
  return key;
}

// The keystream: 8 bytes per block of the payload, the word of a table of
// 512 words (made from the value) mixed with the word of its 4 KiB page, so
// any block can be had without its predecessors and whole pages go at the
// speed of memory.
constexpr size_t kTableWords = 512;

inline uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
  return z ^ (z >> 31);
}

// The multiply binds before the XOR, and the +1 means page 0 also mixes in the constant rather
// than leaving value unchanged.
inline uint64_t page_word(uint64_t value, uint64_t page) {
  return mix64(value ^ (page + 1) * UINT64_C(0x9E3779B97F4A7C15));
}

// ready tells an unfilled table apart from one made for value 0.
struct KeystreamTable {
  bool ready = false;
  uint64_t value = 0;
  uint64_t words[kTableWords];
};

// The table of the last value used; packages are scrambled and read one at a
// time, so this is made once per package.
const uint64_t* keystream_table(uint64_t value) {
  // One cache per thread. The returned pointer stays valid only until the same thread asks for a
  // different value.
  thread_local KeystreamTable table;
  if (!table.ready || table.value != value) {
    uint64_t seed = mix64(value + UINT64_C(0x632BE59BD9B4E019));
    for (size_t i = 0; i < kTableWords; ++i) {
      table.words[i] = mix64(seed + (i + 1) * UINT64_C(0x9E3779B97F4A7C15));
    }
    table.value = value;
    table.ready = true;
  }
  return table.words;
}

// For example, position 4100 is block 512: table word 0, XORed with the word of page 1, and byte 4
// takes bits 32..39.
inline uint8_t keystream_byte(const uint64_t* table, uint64_t value, uint64_t position) {
  uint64_t block = position / 8;
  uint64_t word = table[block % kTableWords] ^ page_word(value, block / kTableWords);
  return static_cast<uint8_t>(word >> (8 * (position % 8)));
}

// The unsigned source reads the file piece by piece and unscrambles each
// piece the caller gets, as a whole buffer.
struct DisguiseSource {
  // Owned by the source: ZIP_SOURCE_FREE closes it.
  FILE* file = nullptr;
  uint64_t payload_offset = 0;
  uint64_t scrambling_value = 0;
  // Payload bytes: the file length less the offset, or 0 for a file shorter than the header.
  uint64_t size = 0;
  // The offset within the payload, which is also the keystream offset used to unscramble each
  // read.
  uint64_t position = 0;
  zip_error_t error;
};

zip_int64_t disguise_source_callback(void* user_data, void* data, zip_uint64_t length,
                                     zip_source_cmd_t command) {
  auto* source = static_cast<DisguiseSource*>(user_data);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each open starts again at the first payload byte.
      if (fseeko(source->file, static_cast<off_t>(source->payload_offset), SEEK_SET) != 0) {
        zip_error_set(&source->error, ZIP_ER_SEEK, errno);
        return -1;
      }
      source->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // min keeps rest at 0 should position ever pass size.
      uint64_t rest = source->size - std::min(source->position, source->size);
      size_t wanted = static_cast<size_t>(std::min<zip_uint64_t>(length, rest));
      if (wanted == 0) return 0;
      // A short read without error is the end of the file; what was got is returned.
      size_t got = std::fread(data, 1, wanted, source->file);
      if (got < wanted && std::ferror(source->file) != 0) {
        zip_error_set(&source->error, ZIP_ER_READ, errno);
        return -1;
      }
      // The keystream is taken by absolute payload position, so this holds after any seek and for
      // any piece length.
      vel_disguise_apply_to_buf(data, got, source->scrambling_value, source->position);
      source->position += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // Checks that the caller's buffer has room for a zip_stat_t before it is filled.
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      // Only the size is reported as valid.
      stat->size = source->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      std::fclose(source->file);
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // libzip turns whence and offset into an absolute payload offset and checks it against size.
      // The file is moved to the payload start plus that offset.
      zip_int64_t target = zip_source_seek_compute_offset(source->position, source->size, data,
                                                          length, &source->error);
      if (target < 0) return -1;
      if (fseeko(source->file, static_cast<off_t>(source->payload_offset + target), SEEK_SET) !=
          0) {
        zip_error_set(&source->error, ZIP_ER_SEEK, errno);
        return -1;
      }
      source->position = static_cast<uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      // Kept beside every read and seek, so it cannot fail.
      return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. libzip learns from it that this source can seek and tell.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Reads and verifies a signed payload, then hands it out unscrambled from
// memory: re-reading the file after the check would trust bytes that nobody
// checked.
zip_source_t* create_verified_source(FILE* file, const PackageKind& kind,
                                     const uint8_t signature[VEL_PACKAGE_SIGNATURE_SIZE],
                                     uint64_t scrambling_value, const VelPackagePublicKey* key) {
  // Holds a key loaded here alive until the function returns, for when the caller passed none.
  std::shared_ptr<const VelPackagePublicKey> loaded;
  if (key == nullptr) {
    loaded = load_public_key();
    if (!loaded) return nullptr;
    key = loaded.get();
  }

  int64_t file_length = vel_util_get_file_length(file);
  if (file_length < 0) return nullptr;
  // Shorter than the header plus the signature means the signature read cannot have held a whole
  // file.
  if (file_length < static_cast<int64_t>(kSignedPayloadOffset)) {
    vel_error_set_utf8_printf("Broken %s file.", kind.name);
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(file_length) - kSignedPayloadOffset;
  if (size > VEL_PACKAGE_MAX_SIGNED_PAYLOAD_SIZE) {
    vel_error_set_utf8_printf("The %s file is too large.", kind.name);
    return nullptr;
  }
  // malloc, because the buffer source frees it with free().
  auto* payload = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (payload == nullptr) {
    vel_error_set_out_of_memory();
    return nullptr;
  }
  sha512_ctx hash;
  sha512_init(&hash);
  uint64_t done = 0;
  // Reads and hashes 64 KiB at a time. The hash covers the bytes still scrambled, as they are on
  // disk.
  while (done < size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size - done));
    bool read_error = false;
    if (!read_exactly(file, payload + done, n, &read_error)) {
      std::free(payload);
      if (read_error) {
        vel_error_set("I/O error reading file.");
      } else {
        vel_error_set_utf8_printf("Broken %s file.", kind.name);
      }
      return nullptr;
    }
    sha512_update(&hash, n, payload + done);
    done += n;
  }
  uint8_t digest[SHA512_DIGEST_SIZE];
  sha512_digest(&hash, sizeof digest, digest);

  Mpz number;
  // The signature bytes are read as a big-endian unsigned number, the form sign_payload writes.
  nettle_mpz_set_str_256_u(number.get(), VEL_PACKAGE_SIGNATURE_SIZE, signature);
  if (rsa_sha512_verify_digest(key->rsa.get(), digest, number.get()) == 0) {
    std::free(payload);
    vel_error_set("Invalid signature.");
    return nullptr;
  }

  // Unscrambled only after the signature matched, so a forged payload is never unscrambled or
  // handed out.
  vel_disguise_apply_to_buf(payload, static_cast<size_t>(size), scrambling_value, 0);
  // libzip takes no buffer of length 0, so an empty payload stays ours.
  if (size == 0) {
    std::free(payload);
    payload = nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  // freep is 1, so the source frees payload when it is freed; on failure it is freed here instead.
  zip_source_t* source =
      zip_source_buffer_create(payload, static_cast<zip_uint64_t>(size), 1, &error);
  if (source == nullptr) {
    std::free(payload);
    vel_error_set_from_zip_error(&error);
    vel_error_append("Could not create buffer data source.");
  }
  zip_error_fini(&error);
  return source;
}

// Fills the 512 signature bytes for the scrambled payload.
bool sign_payload(uint8_t signature[VEL_PACKAGE_SIGNATURE_SIZE], const void* private_key,
                  size_t private_key_length, const uint8_t* payload, size_t payload_length,
                  uint64_t scrambling_value) {
  RsaPublicKey public_key;
  RsaPrivateKey key;
  // A zero-length key is refused before parsing. Both key halves are filled, as signing needs the
  // public part as well.
  if (private_key_length == 0 ||
      rsa_keypair_from_sexp(public_key.get(), key.get(), 0, private_key_length,
                            static_cast<const uint8_t*>(private_key)) == 0) {
    vel_error_set("Invalid key.");
    return false;
  }

  // Random bytes from here seed the yarrow generator that the signing call uses.
  int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (device < 0) {
    vel_error_set("Couldn't open the random device.");
    return false;
  }
  uint8_t seed[YARROW256_SEED_FILE_SIZE];
  size_t seeded = 0;
  while (seeded < sizeof seed) {
    ssize_t n = read(device, seed + seeded, sizeof seed - seeded);
    // An interrupted read is retried. End of file leaves the loop early, and the check below then
    // fails.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(device);
      vel_error_set("Error while reading from the random device.");
      return false;
    }
    if (n == 0) break;
    seeded += static_cast<size_t>(n);
  }
  close(device);
  if (seeded < sizeof seed) {
    vel_error_set("Did not get enough data from the random device.");
    return false;
  }
  yarrow256_ctx random;
  yarrow256_init(&random, 0, nullptr);
  yarrow256_seed(&random, sizeof seed, seed);
  // The seed is wiped once it has been used.
  std::memset(seed, 0, sizeof seed);

  // The signature covers the payload as stored, so hash it scrambled.
  sha512_ctx hash;
  sha512_init(&hash);
  // At least one byte, so the buffer is valid even for an empty payload; at most 64 KiB.
  std::vector<uint8_t> piece(std::min(kPieceSize, std::max<size_t>(payload_length, 1)));
  for (size_t done = 0; done < payload_length;) {
    size_t n = std::min(piece.size(), payload_length - done);
    std::memcpy(piece.data(), payload + done, n);
    // done is passed as the offset, so each piece gets the keystream of its place in the payload,
    // just as when writing.
    vel_disguise_apply_to_buf(piece.data(), n, scrambling_value, done);
    sha512_update(&hash, n, piece.data());
    done += n;
  }
  uint8_t digest[SHA512_DIGEST_SIZE];
  sha512_digest(&hash, sizeof digest, digest);

  Mpz number;
  if (rsa_sha512_sign_digest_tr(public_key.get(), key.get(), &random,
                                reinterpret_cast<nettle_random_func*>(yarrow256_random), digest,
                                number.get()) == 0) {
    vel_error_set("Computation error, or the key is too small.");
    return false;
  }
  // Two hex digits per byte: a 512-byte field holds up to 1024 digits, and anything longer cannot
  // be stored.
  if (mpz_sizeinbase(number.get(), 16) > 2 * VEL_PACKAGE_SIGNATURE_SIZE) {
    vel_error_set("Signature is too long.");
    return false;
  }
  // Big-endian, padded on the left with zero bytes.
  nettle_mpz_get_str_256(VEL_PACKAGE_SIGNATURE_SIZE, signature, number.get());
  return true;
}

}  // namespace

static zip_source_t* package_create_zip_source_for_reading(const std::string& path, int kind,
                                                           bool* is_signed,
                                                           const VelPackagePublicKey* key) {
  const PackageKind* k = find_kind(kind);
  if (k == nullptr) return nullptr;
  VelFilePtr file(vel_fs_utils_open_file(path, "rb"));
  if (!file) return nullptr;

  // Magic, zero byte and flag are read together; the value follows separately.
  uint8_t header[kMagicLength + 2];
  bool read_error = false;
  if (!read_exactly(file.get(), header, sizeof header, &read_error)) {
    if (read_error) {
      vel_error_set("I/O error reading file.");
    } else {
      vel_error_set_utf8_printf("Not a %s file.", k->name);
    }
    return nullptr;
  }
  if (std::memcmp(header, k->magic, kMagicLength) != 0 || header[kMagicLength] != 0) {
    vel_error_set_utf8_printf("Not a %s file.", k->name);
    return nullptr;
  }
  int flag = header[kMagicLength + 1];
  // Any other flag is taken as a newer format rather than damage.
  if (flag != VEL_PACKAGE_FLAG_SIGNED && flag != VEL_PACKAGE_FLAG_UNSIGNED) {
    vel_error_set_utf8_printf("The %s file needs more recent software.", k->name);
    return nullptr;
  }
  uint8_t value_bytes[kValueSize];
  if (!read_exactly(file.get(), value_bytes, sizeof value_bytes, &read_error)) {
    if (read_error) {
      vel_error_set("I/O error reading file.");
    } else {
      vel_error_set_utf8_printf("Broken %s file.", k->name);
    }
    return nullptr;
  }
  uint64_t scrambling_value = 0;
  // Little-endian: byte 0 is the lowest byte, matching how the encoder writes it.
  for (size_t i = 0; i < kValueSize; ++i) {
    scrambling_value |= static_cast<uint64_t>(value_bytes[i]) << (8 * i);
  }

  if (flag == VEL_PACKAGE_FLAG_SIGNED) {
    uint8_t signature[VEL_PACKAGE_SIGNATURE_SIZE];
    if (!read_exactly(file.get(), signature, sizeof signature, &read_error)) {
      if (read_error) {
        vel_error_set("I/O error reading file.");
      } else {
        vel_error_set_utf8_printf("Broken %s file.", k->name);
      }
      return nullptr;
    }
    // The signed payload ends up in memory, so the file stays owned here and closes when the
    // function returns.
    zip_source_t* source = create_verified_source(file.get(), *k, signature, scrambling_value, key);
    // is_signed is set only on success, and left unchanged otherwise.
    if (source != nullptr && is_signed != nullptr) *is_signed = true;
    return source;
  }

  // The unsigned source reads the file lazily and takes it over, so ownership is released only
  // once the source exists.
  zip_source_t* source = vel_disguise_create_zip_source_for_reading(
      file.get(), kUnsignedPayloadOffset, scrambling_value);
  if (source == nullptr) return nullptr;
  file.release();
  if (is_signed != nullptr) *is_signed = false;
  return source;
}

std::shared_ptr<const VelPackagePublicKey> vel_package_load_public_key() {
  return vel_error_guard([] { return load_public_key(); });
}

bool vel_package_public_key_equal(const VelPackagePublicKey* a, const VelPackagePublicKey* b) {
  // Two nulls count as equal, one null as unequal.
  if (a == nullptr || b == nullptr) return a == b;
  // Compared by file bytes, so two separate loads of the same key file are equal.
  return a == b || a->bytes == b->bytes;
}

zip_source_t* vel_package_create_zip_source_for_reading(const std::string& path, int kind,
                                                        bool* is_signed,
                                                        const VelPackagePublicKey* key) {
  return vel_error_guard(
      [&] { return package_create_zip_source_for_reading(path, kind, is_signed, key); });
}

zip_t* vel_package_open_zip_archive_for_reading(const std::string& path, int kind, bool* is_signed,
                                                const VelPackagePublicKey* key) {
  zip_source_t* source = vel_package_create_zip_source_for_reading(path, kind, is_signed, key);
  if (source == nullptr) return nullptr;
  zip_t* archive = vel_zip_open_archive_for_reading_from_source(source);
  // The source is freed here only when no archive was made from it.
  if (archive == nullptr) vel_zip_free_source(source);
  return archive;
}

static VelGPtr<uint8_t> package_decode(const std::string& path, int kind, bool* is_signed,
                                       size_t* length) {
  // Freeing the source closes it as well.
  VelZipSourcePtr owned(vel_package_create_zip_source_for_reading(path, kind, is_signed));
  if (owned == nullptr) return nullptr;
  zip_source_t* source = owned.get();
  if (!vel_zip_open_source(source)) return nullptr;
  zip_stat_t stat;
  if (!vel_zip_stat_source(source, &stat)) return nullptr;
  if ((stat.valid & ZIP_STAT_SIZE) == 0) {
    vel_error_set("Package source size info missing.");
    return nullptr;
  }
  // size + 1 below must not wrap around.
  if (stat.size >= SIZE_MAX) {
    vel_error_set_out_of_memory();
    return nullptr;
  }
  size_t size = static_cast<size_t>(stat.size);
  // One byte more for a terminating zero, so text payloads can be used as strings.
  VelGPtr<uint8_t> data(static_cast<uint8_t*>(g_try_malloc(size + 1)));
  if (!data) {
    vel_error_set_out_of_memory();
    return nullptr;
  }
  size_t done = 0;
  while (done < size) {
    size_t count = 0;
    // The read repeats until size bytes are in. A zero count before that is an error rather than
    // an endless loop.
    if (!vel_zip_read_from_source(source, data.get() + done, size - done, &count)) return nullptr;
    if (count == 0) {
      vel_error_set("EOF too soon.");
      return nullptr;
    }
    done += count;
  }
  // The terminator is not counted in length.
  data.get()[size] = 0;
  if (length != nullptr) *length = size;
  return data;
}

VelGPtr<uint8_t> vel_package_decode(const std::string& path, int kind, bool* is_signed,
                                    size_t* length) {
  return vel_error_guard([&] { return package_decode(path, kind, is_signed, length); });
}

static bool package_encode_to_file(const std::string& path, int kind, int flag,
                                   uint64_t scrambling_value, const void* private_key,
                                   size_t private_key_length, const void* payload,
                                   size_t payload_length) {
  const PackageKind* k = find_kind(kind);
  if (k == nullptr) return false;
  VelSafeFileWriter writer;
  FILE* file = writer.open(path) ? writer.file() : nullptr;
  if (file == nullptr) {
    vel_error_append_utf8_printf("Error when creating %s file.", k->name);
    return false;
  }
  if (!vel_package_encode_to_stream(file, kind, flag, scrambling_value, private_key,
                                    private_key_length, payload, payload_length)) {
    return false;
  }
  // Reached only after a complete encode, so a failed encode never commits.
  if (!writer.commit()) {
    vel_error_append_utf8_printf("I/O error when writing %s file.", k->name);
    return false;
  }
  return true;
}

bool vel_package_encode_to_file(const std::string& path, int kind, int flag,
                                uint64_t scrambling_value, const void* private_key,
                                size_t private_key_length, const void* payload,
                                size_t payload_length) {
  return vel_error_guard([&] {
    return package_encode_to_file(path, kind, flag, scrambling_value, private_key,
                                  private_key_length, payload, payload_length);
  });
}

static bool package_encode_to_stream(FILE* file, int kind, int flag, uint64_t scrambling_value,
                                     const void* private_key, size_t private_key_length,
                                     const void* payload, size_t payload_length) {
  const PackageKind* k = find_kind(kind);
  if (k == nullptr) return false;
  bool with_key = private_key != nullptr;
  // Signed needs a key and unsigned must have none; any other flag is refused as well.
  if ((flag == VEL_PACKAGE_FLAG_SIGNED) != with_key ||
      (flag != VEL_PACKAGE_FLAG_SIGNED && flag != VEL_PACKAGE_FLAG_UNSIGNED)) {
    vel_error_set("Invalid key.");
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(payload);
  // A null payload is allowed only with length 0.
  if (bytes == nullptr && payload_length > 0) {
    vel_error_set_unknown();
    return false;
  }

  uint8_t signature[VEL_PACKAGE_SIGNATURE_SIZE];
  // Signing comes before any write, so a bad key or a random-device failure leaves the stream
  // untouched.
  if (with_key && !sign_payload(signature, private_key, private_key_length, bytes, payload_length,
                                scrambling_value)) {
    return false;
  }

  // The 27 header bytes, laid out just as package_create_zip_source_for_reading checks them.
  uint8_t header[kUnsignedPayloadOffset];
  std::memcpy(header, k->magic, kMagicLength);
  header[kMagicLength] = 0;
  header[kMagicLength + 1] = static_cast<uint8_t>(flag);
  for (size_t i = 0; i < kValueSize; ++i) {
    header[kMagicLength + 2 + i] = static_cast<uint8_t>(scrambling_value >> (8 * i));
  }
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  // Only a signed file has the signature between the header and the payload.
  if (ok && with_key) ok = std::fwrite(signature, 1, sizeof signature, file) == sizeof signature;
  // Scrambled piece by piece into a scratch buffer: the caller's payload is
  // never touched, not even for a moment.
  std::vector<uint8_t> piece(std::min(kPieceSize, std::max<size_t>(payload_length, 1)));
  for (size_t done = 0; ok && done < payload_length;) {
    size_t n = std::min(piece.size(), payload_length - done);
    std::memcpy(piece.data(), bytes + done, n);
    // done is passed as the offset, so the bytes match what the reader unscrambles by position.
    vel_disguise_apply_to_buf(piece.data(), n, scrambling_value, done);
    ok = std::fwrite(piece.data(), 1, n, file) == n;
    done += n;
  }
  // Flushed so that buffered write errors show up here, not later.
  if (ok) ok = std::fflush(file) == 0;
  if (!ok) {
    vel_error_set_utf8_printf("I/O error when writing %s file.", k->name);
    return false;
  }
  return true;
}

bool vel_package_encode_to_stream(FILE* file, int kind, int flag, uint64_t scrambling_value,
                                  const void* private_key, size_t private_key_length,
                                  const void* payload, size_t payload_length) {
  return vel_error_guard([&] {
    return package_encode_to_stream(file, kind, flag, scrambling_value, private_key,
                                    private_key_length, payload, payload_length);
  });
}

std::optional<std::string> vel_package_get_public_key_path() {
  std::optional<std::string> folder = vel_platform_get_install_folder_path();
  if (!folder) return std::nullopt;
  // The key file is looked for in the installation folder.
  return vel_fs_utils_create_path_in_folder(*folder, VEL_PACKAGE_PUBLIC_KEY_FILE_NAME);
}

uint64_t vel_disguise_generate_key() {
  // Two 32-bit random numbers: the first fills the high half, the second the low half.
  return static_cast<uint64_t>(g_random_int()) << 32 | g_random_int();
}

void vel_disguise_apply_to_buf(void* buffer, size_t length, uint64_t scrambling_value,
                               uint64_t offset) {
  if (length == 0) return;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const uint64_t* table = keystream_table(scrambling_value);
  size_t i = 0;
  // Up to the next whole block.
  for (; i < length && (offset + i) % 8 != 0; ++i) {
    bytes[i] ^= keystream_byte(table, scrambling_value, offset + i);
  }
  // Whole blocks, a page's run at a time: byte k of a block takes bits
  // 8k..8k+7 of its keystream word on every machine.
  uint64_t block = (offset + i) / 8;
  while (length - i >= 8) {
    size_t first = static_cast<size_t>(block % kTableWords);
    // A run ends at the end of the table, where the page word changes: from block 510 with five
    // blocks left, the run is 2, then the next page starts at word 0.
    size_t run = std::min(kTableWords - first, (length - i) / 8);
    // One page word is used for the whole run, rather than being worked out for each block as
    // keystream_byte does.
    uint64_t page = page_word(scrambling_value, block / kTableWords);
    uint8_t* p = bytes + i;
    size_t k = 0;
    // Four words a step, which the compiler turns into vector operations.
    for (; k + 4 <= run; k += 4) {
      uint64_t words[4];
      std::memcpy(words, p + 8 * k, sizeof words);
      for (size_t w = 0; w < 4; ++w) words[w] ^= GUINT64_TO_LE(table[first + k + w] ^ page);
      std::memcpy(p + 8 * k, words, sizeof words);
    }
    for (; k < run; ++k) {
      uint64_t word;
      std::memcpy(&word, p + 8 * k, 8);
      word ^= GUINT64_TO_LE(table[first + k] ^ page);
      std::memcpy(p + 8 * k, &word, 8);
    }
    i += 8 * run;
    block += run;
  }
  // The last bytes after the final whole block, fewer than 8.
  for (; i < length; ++i) bytes[i] ^= keystream_byte(table, scrambling_value, offset + i);
}

static zip_source_t* disguise_create_zip_source_for_reading(FILE* file, uint64_t payload_offset,
                                                            uint64_t scrambling_value) {
  int64_t file_length = vel_util_get_file_length(file);
  if (file_length < 0) return nullptr;
  auto* state = new DisguiseSource;
  state->file = file;
  state->payload_offset = payload_offset;
  state->scrambling_value = scrambling_value;
  // A file shorter than the offset gives an empty payload rather than a wrapped size.
  state->size = static_cast<uint64_t>(file_length) > payload_offset
                    ? static_cast<uint64_t>(file_length) - payload_offset
                    : 0;
  zip_error_init(&state->error);
  zip_source_t* source = vel_zip_create_function_source(disguise_source_callback, state);
  // On failure only the state is freed. The file is not closed here, and the caller keeps it.
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

zip_source_t* vel_disguise_create_zip_source_for_reading(FILE* file, uint64_t payload_offset,
                                                         uint64_t scrambling_value) {
  return vel_error_guard([&] {
    return disguise_create_zip_source_for_reading(file, payload_offset, scrambling_value);
  });
}
