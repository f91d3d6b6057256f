/*
 * Tests the layout package format and its codec. A package is a 17-byte magic, a zero byte, a flag
 * byte (1 unsigned, 0 signed, 2 and up refused as newer), an 8-byte little-endian value and, when
 * signed, 512 further bytes, followed by the disguised payload. Packages are written by
 * vel_package_encode_to_file and read back through vel_package_decode,
 * vel_package_create_zip_source_for_reading or vel_package_open_zip_archive_for_reading. Signed
 * packages are checked against a public key file in the folder named by VELMORANTH_DATA_DIR. The
 * Package fixture creates that folder for each test, and tests install a key only where they need
 * one.
 */
#include "core/package.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "core/zip_access.h"
#include "tools/layout_keys.h"
#include "tests/test_support.h"

namespace {

using vel_test::make_zip;
using vel_test::ScopedEnv;
using vel_test::test_keys;

// Returns "<missing>" when the file cannot be read, so a comparison fails visibly instead of the
// test crashing.
std::string read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "<missing>";
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

// ASSERT inside a void helper returns only from the helper, so the calling test carries on after a
// failed write.
void write_file(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), bytes.size(), nullptr));
}

// Deterministic filler. i*131 changes the low byte at every step, i/251 adds a slow drift so the
// pattern does not repeat every 256 bytes, and the seed shifts everything by 7 per unit. Example
// with seed 1: i=0 gives 7, i=1 gives 138, and i=2 gives 269 & 0xFF = 13.
std::string some_bytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

class Package : public vel_test::TempFolderTest {
 protected:
  // data_dir_ is already set from the member initialiser when SetUp runs. The variable is held in
  // data_env_ so that it lasts for the whole test.
  void SetUp() override {
    ASSERT_EQ(g_mkdir(data_dir_.c_str(), 0700), 0);
    data_env_ = std::make_unique<ScopedEnv>("VELMORANTH_DATA_DIR", data_dir_);
  }

  // Puts the key where the decoders look for it.
  void install_public_key(const std::string& key) {
    write_file(data_dir_ + "/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME, key);
  }

  // Writes the payload as a package; signed with the test key when asked.
  bool encode(const std::string& path, const std::string& payload, bool sign,
              uint64_t value = 0x0123456789ABCDEFu) {
    // Unsigned packages get a null key with size 0; passing a key with the unsigned flag is
    // refused as "Invalid key.", as a later test shows.
    const std::string* key = sign ? &test_keys().private_key : nullptr;
    return vel_package_encode_to_file(
        path, VEL_PACKAGE_KIND_LAYOUT, sign ? VEL_PACKAGE_FLAG_SIGNED : VEL_PACKAGE_FLAG_UNSIGNED,
        value, key != nullptr ? key->data() : nullptr, key != nullptr ? key->size() : 0,
        payload.data(), payload.size());
  }

  // Returns nullopt on failure and leaves the reason in vel_error_get. It also checks that the
  // decoded buffer carries a zero byte just past the payload.
  std::optional<std::string> decode(const std::string& path, bool* is_signed = nullptr) {
    size_t length = 0;
    VelGPtr<uint8_t> data = vel_package_decode(path, VEL_PACKAGE_KIND_LAYOUT, is_signed, &length);
    if (!data) return std::nullopt;
    EXPECT_EQ(data.get()[length], 0);
    return std::string(reinterpret_cast<const char*>(data.get()), length);
  }

  const std::string data_dir_ = path("data");
  std::unique_ptr<ScopedEnv> data_env_;
};

// The last argument is the stream offset of the buffer's first byte. Transforming pieces at their
// right offsets must therefore equal transforming the whole, and transforming twice with the same
// value must restore the input.
TEST(Disguise, PiecesTransformLikeTheWholeAndTwiceRestores) {
  const std::string plain = some_bytes(1000, 1);
  const uint64_t value = 0xFEDCBA9876543210u;
  std::string whole = plain;
  vel_disguise_apply_to_buf(whole.data(), whole.size(), value, 0);
  EXPECT_NE(whole, plain);

  // Splits at and off the 8-byte blocks, and pieces of one byte.
  for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{999}}) {
    SCOPED_TRACE(split);
    std::string pieces = plain;
    vel_disguise_apply_to_buf(pieces.data(), split, value, 0);
    vel_disguise_apply_to_buf(pieces.data() + split, plain.size() - split, value, split);
    EXPECT_EQ(pieces, whole);
  }
  std::string bytewise = plain;
  // Each byte goes through alone with its own offset, so every offset is handled with length 1.
  for (size_t i = 0; i < bytewise.size(); ++i) vel_disguise_apply_to_buf(&bytewise[i], 1, value, i);
  EXPECT_EQ(bytewise, whole);

  std::string twice = whole;
  vel_disguise_apply_to_buf(twice.data(), twice.size(), value, 0);
  EXPECT_EQ(twice, plain);

  std::string other = plain;
  // A different value must give different bytes, and two generated keys must differ.
  vel_disguise_apply_to_buf(other.data(), other.size(), value + 1, 0);
  EXPECT_NE(other, whole);
  EXPECT_NE(vel_disguise_generate_key(), vel_disguise_generate_key());
}

TEST_F(Package, UnsignedRoundTripKeepsThePayloadAndTheCallersBuffer) {
  const std::string payload = some_bytes(200000, 2);
  const std::string copy = payload;
  const std::string path = dir_ + "/plain.layout";
  ASSERT_TRUE(encode(path, payload, false)) << vel_error_get();
  // Encoding must leave the caller's payload untouched, so the transform works on its own copy.
  EXPECT_EQ(payload, copy);

  std::string file = read_file(path);
  // The 27 bytes are the 19-byte magic and flag followed by the 8-byte value.
  ASSERT_EQ(file.size(), 27 + payload.size());
  EXPECT_EQ(file.substr(0, 19), std::string("Velmoranth layout\0\1", 19));
  // The value is little-endian whatever the machine.
  EXPECT_EQ(file.substr(19, 8), "\xEF\xCD\xAB\x89\x67\x45\x23\x01");
  // The payload is stored disguised, never as plain bytes.
  EXPECT_NE(file.substr(27), payload);

  // It starts as true so the test sees decode actually set it to false rather than leave it alone.
  bool is_signed = true;
  std::optional<std::string> decoded = decode(path, &is_signed);
  ASSERT_TRUE(decoded) << vel_error_get();
  EXPECT_EQ(*decoded, payload);
  EXPECT_FALSE(is_signed);

  // No key is needed for an unsigned package.
  EXPECT_FALSE(g_file_test((data_dir_ + "/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME).c_str(),
                           G_FILE_TEST_EXISTS));
}

TEST_F(Package, SignedRoundTripVerifiesWithTheInstalledKey) {
  install_public_key(test_keys().public_key);
  const std::string payload = some_bytes(70000, 3);
  const std::string path = dir_ + "/signed.layout";
  ASSERT_TRUE(encode(path, payload, true)) << vel_error_get();

  std::string file = read_file(path);
  // 539 = 27 header bytes + 512 bytes before the payload that only signed packages have.
  ASSERT_EQ(file.size(), 539 + payload.size());
  // Byte 18 is the flag byte; 0 marks a signed package.
  EXPECT_EQ(file[18], '\0');
  bool is_signed = false;
  std::optional<std::string> decoded = decode(path, &is_signed);
  ASSERT_TRUE(decoded) << vel_error_get();
  EXPECT_EQ(*decoded, payload);
  EXPECT_TRUE(is_signed);

  const std::string empty_path = dir_ + "/empty.layout";
  // Even an empty payload is signed and verified, and it decodes to an empty string.
  ASSERT_TRUE(encode(empty_path, "", true)) << vel_error_get();
  decoded = decode(empty_path);
  ASSERT_TRUE(decoded) << vel_error_get();
  EXPECT_EQ(*decoded, "");
}

TEST_F(Package, ChangedOrForeignSignedPackagesAreRefused) {
  install_public_key(test_keys().public_key);
  const std::string payload = some_bytes(5000, 4);
  const std::string signed_path = dir_ + "/signed.layout";
  const std::string unsigned_path = dir_ + "/unsigned.layout";
  ASSERT_TRUE(encode(signed_path, payload, true));
  ASSERT_TRUE(encode(unsigned_path, payload, false));
  const std::string signed_file = read_file(signed_path);
  const std::string unsigned_file = read_file(unsigned_path);

  // Each case flips bits of one byte.
  struct Case {
    const char* name;
    const std::string* original;
    // Index into the original file of the byte whose bits are flipped.
    size_t offset;
    // XOR mask applied to that byte.
    char mask;
  } cases[] = {
      {"payload byte", &signed_file, 539 + 2500, 0x5A},
      {"first payload byte", &signed_file, 539, 0x01},
      {"last payload byte", &signed_file, signed_file.size() - 1, static_cast<char>(0x80)},
      {"signature byte", &signed_file, 300, 0x10},
      {"unsigned claimed signed", &unsigned_file, 18, 0x01},
  };
  const std::string path = dir_ + "/changed.layout";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = *c.original;
    // Flipping bits in the unsigned file's byte 18 turns flag 1 into 0, so a 5027-byte unsigned
    // file claims a signature over bytes that never held one.
    bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ c.mask);
    write_file(path, bytes);
    // Clearing first makes sure the message checked comes from this call.
    vel_error_clear();
    // The signature is checked when the source is created, before any archive is read.
    EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
    EXPECT_STREQ(vel_error_get(), "Invalid signature.");
  }

  // A short unsigned file claimed signed runs out before its signature ends.
  std::string short_file = unsigned_file.substr(0, 27 + 100);
  // At 127 bytes the file is shorter than the 539 a signed header needs, so reading stops as a
  // broken file and never reaches the signature check.
  short_file[18] = '\0';
  write_file(path, short_file);
  EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
  EXPECT_STREQ(vel_error_get(), "Broken layout file.");

  // Signed with somebody else's key. A smaller key keeps the test quick; the
  // check is the same.
  std::optional<LayoutKeyPair> foreign = generate_layout_key_pair(2048);
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_SIGNED, 7,
                                         foreign->private_key.data(), foreign->private_key.size(),
                                         payload.data(), payload.size()))
      << vel_error_get();
  EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
  EXPECT_STREQ(vel_error_get(), "Invalid signature.");
}

TEST_F(Package, SignedPackagesNeedAUsableInstalledKey) {
  const std::string path = dir_ + "/signed.layout";
  ASSERT_TRUE(encode(path, "payload", true));

  vel_error_clear();
  EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
  // With no key file installed the message only has to start with "Invalid key.", since more text
  // may follow.
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Invalid key.")) << vel_error_get();

  for (const std::string& bad_key :
       {std::string("(10:public-key(3:rsa))"), std::string(100000, 'x'), test_keys().private_key}) {
    // The three keys cover a public key expression without its parameters, 100000 bytes of junk,
    // and a private key in place of the public one; each must give exactly "Invalid key.".
    install_public_key(bad_key);
    vel_error_clear();
    EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
    EXPECT_STREQ(vel_error_get(), "Invalid key.");
  }
}

TEST_F(Package, HeaderFaultsHaveTheirMessages) {
  const std::string good = std::string("Velmoranth layout\0\1", 19) + "12345678" + "zip";
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "Not a layout file."},
      {"shorter than the magic", "Velmoranth lay", "Not a layout file."},
      {"other magic", "Velmoranth templat" + good.substr(18), "Not a layout file."},
      {"no terminator", "Velmoranth layoutX\1" + good.substr(19), "Not a layout file."},
      {"flag 2", good.substr(0, 18) + "\2" + good.substr(19),
       "The layout file needs more recent software."},
      {"flag 255", good.substr(0, 18) + "\xFF" + good.substr(19),
       "The layout file needs more recent software."},
      {"value cut short", good.substr(0, 23), "Broken layout file."},
  };
  const std::string path = dir_ + "/header.layout";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    vel_error_clear();
    EXPECT_FALSE(vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr));
    // "other magic" keeps the flag and value but changes the magic's last byte, and "value cut
    // short" stops after 4 of the 8 value bytes (23 bytes in all).
    EXPECT_STREQ(vel_error_get(), c.message);
  }
  vel_error_clear();
  EXPECT_FALSE(vel_package_create_zip_source_for_reading(dir_ + "/missing.layout",
                                                         VEL_PACKAGE_KIND_LAYOUT, nullptr));
  // A missing file must fail with some message; its wording comes from the system.
  EXPECT_STRNE(vel_error_get(), "");
}

TEST_F(Package, PayloadOpensAsArchiveSignedOrNot) {
  install_public_key(test_keys().public_key);
  const std::string big = some_bytes(300000, 5);
  const std::string zip = make_zip({{"layout.xml", "<layout/>"}, {"logo.png", big}});
  for (bool sign : {false, true}) {
    SCOPED_TRACE(sign);
    const std::string path = dir_ + "/archive.layout";
    ASSERT_TRUE(encode(path, zip, sign)) << vel_error_get();
    // It starts as the opposite of the expected answer so the check proves the call set it.
    bool is_signed = !sign;
    zip_t* archive =
        vel_package_open_zip_archive_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, &is_signed);
    ASSERT_NE(archive, nullptr) << vel_error_get();
    EXPECT_EQ(is_signed, sign);
    VelGPtr<uint8_t> data;
    size_t length = 0;
    // The entry is read through the unscrambling source, across many 8-byte blocks of a
    // 300000-byte file.
    ASSERT_TRUE(vel_stream_copy_from_zip_file_path_to_memory(archive, "logo.png", &data, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), length), big);
    zip_discard(archive);
  }

  // An empty payload is a source of size 0, which this libzip opens as an
  // archive without entries.
  const std::string empty = dir_ + "/empty.layout";
  ASSERT_TRUE(encode(empty, "", false));
  zip_source_t* source =
      vel_package_create_zip_source_for_reading(empty, VEL_PACKAGE_KIND_LAYOUT, nullptr);
  ASSERT_NE(source, nullptr);
  zip_stat_t stat;
  ASSERT_TRUE(vel_zip_stat_source(source, &stat));
  EXPECT_EQ(stat.size, 0u);
  vel_zip_free_source(source);
  zip_t* archive =
      vel_package_open_zip_archive_for_reading(empty, VEL_PACKAGE_KIND_LAYOUT, nullptr);
  // The test accepts a libzip that refuses to open an empty source; when the archive does open, it
  // must have no entries.
  if (archive != nullptr) {
    EXPECT_EQ(zip_get_num_entries(archive, 0), 0);
    zip_discard(archive);
  }
}

TEST_F(Package, UnscramblingSourceSeeksAndTellsWithinThePayload) {
  const std::string payload = some_bytes(10000, 6);
  const std::string path = dir_ + "/seek.layout";
  ASSERT_TRUE(encode(path, payload, false));
  zip_source_t* source =
      vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, nullptr);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(vel_zip_open_source(source));
  char buffer[100];
  struct Step {
    zip_int64_t offset;
    int whence;
    zip_int64_t expected_position;
  } steps[] = {
      {4093, SEEK_SET, 4093}, {-50, SEEK_END, 9950}, {-3000, SEEK_CUR, 7000}, {0, SEEK_SET, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected_position);
    ASSERT_EQ(zip_source_seek(source, step.offset, step.whence), 0);
    EXPECT_EQ(zip_source_tell(source), step.expected_position);
    zip_int64_t got = zip_source_read(source, buffer, sizeof buffer);
    zip_int64_t want = std::min<zip_int64_t>(100, 10000 - step.expected_position);
    ASSERT_EQ(got, want);
    EXPECT_EQ(std::string(buffer, got), payload.substr(step.expected_position, want));
    // Each read must advance the position by exactly the bytes returned.
    EXPECT_EQ(zip_source_tell(source), step.expected_position + want);
  }
  // Seeking before the start of the payload is refused.
  EXPECT_NE(zip_source_seek(source, -1, SEEK_SET), 0);
  ASSERT_TRUE(vel_zip_close_source(source));
  vel_zip_free_source(source);
}

TEST_F(Package, FailedWritesKeepTheOldFileAndLeaveNothingBehind) {
  const std::string path = dir_ + "/kept.layout";
  write_file(path, "old contents");
  const std::string payload = "new";
  struct Case {
    const char* name;
    int flag;
    std::string key;
    const char* message;
  } cases[] = {
      {"key that does not parse", VEL_PACKAGE_FLAG_SIGNED, "(3:not a key)", "Invalid key."},
      {"public key only", VEL_PACKAGE_FLAG_SIGNED, test_keys().public_key, "Invalid key."},
      {"unsigned with a key", VEL_PACKAGE_FLAG_UNSIGNED, test_keys().private_key, "Invalid key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_error_clear();
    // Every case fails before the target is touched: a key that does not parse, a public key where
    // a private one is needed, and an unsigned package given a key.
    EXPECT_FALSE(vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, c.flag, 1, c.key.data(),
                                            c.key.size(), payload.data(), payload.size()));
    EXPECT_STREQ(vel_error_get(), c.message);
  }
  // A signed package with no key fails the same way.
  EXPECT_FALSE(vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_SIGNED, 1,
                                          nullptr, 0, payload.data(), payload.size()));
  EXPECT_STREQ(vel_error_get(), "Invalid key.");
  // The old file survives all four failed writes.
  EXPECT_EQ(read_file(path), "old contents");

  GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr);
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir)) names.push_back(name);
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  // Only the fixture's data folder and the kept file remain, so failed writes leave no temporary
  // files beside the target.
  EXPECT_EQ(names, (std::vector<std::string>{"data", "kept.layout"}));

  vel_error_clear();
  EXPECT_FALSE(encode(dir_ + "/no/such/folder.layout", payload, false));
  // A target in a missing folder fails with this first paragraph, followed by the system's reason.
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Error when creating layout file.\n\n"))
      << vel_error_get();
}

}  // namespace
