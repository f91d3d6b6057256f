/*
 * Makes RSA key pairs with nettle from a Yarrow generator seeded from /dev/urandom, and turns keys
 * into S-expressions and back. KeyPair ties the init and clear calls of nettle's key structs to a
 * scope, so every return path frees their numbers. to_sexp writes a pair with or without its
 * private half and wipes its buffer. Both generation and deriving a public key finish through
 * to_sexp.
 */
#include "tools/layout_keys.h"

#include <fcntl.h>
#include <gmp.h>
#include <nettle/buffer.h>
#include <nettle/rsa.h>
#include <nettle/yarrow.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct KeyPair {
  rsa_public_key pub;
  rsa_private_key priv;
  KeyPair() {
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
  }
  ~KeyPair() {
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
  }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
};

std::optional<std::string> to_sexp(const rsa_public_key& pub, const rsa_private_key* priv) {
  nettle_buffer buffer;
  nettle_buffer_init(&buffer);
  std::optional<std::string> result;
  if (rsa_keypair_to_sexp(&buffer, nullptr, &pub, priv) != 0) {
    result.emplace(reinterpret_cast<const char*>(buffer.contents), buffer.size);
  }
  // The private expression must not linger in freed memory.
  if (buffer.contents != nullptr) std::memset(buffer.contents, 0, buffer.alloc);
  nettle_buffer_clear(&buffer);
  return result;
}

bool seed_from_urandom(yarrow256_ctx& random) {
  uint8_t seed[YARROW256_SEED_FILE_SIZE];
  int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (device < 0) return false;
  size_t got = 0;
  // Reads until the whole seed is filled, retrying on EINTR; end of file or an error leaves it
  // short, which fails below.
  while (got < sizeof seed) {
    ssize_t n = read(device, seed + got, sizeof seed - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(device);
  if (got < sizeof seed) return false;
  // Initialised with no entropy sources, so the only seed it gets is the one read above.
  yarrow256_init(&random, 0, nullptr);
  yarrow256_seed(&random, sizeof seed, seed);
  // The seed is wiped once Yarrow holds it.
  std::memset(seed, 0, sizeof seed);
  return true;
}

}  // namespace

std::optional<LayoutKeyPair> generate_layout_key_pair(unsigned bits) {
  yarrow256_ctx random;
  if (!seed_from_urandom(random)) {
    std::fprintf(stderr, "Could not read /dev/urandom.\n");
    return std::nullopt;
  }
  KeyPair keys;
  // The exponent must be set here because an e_size of 0 tells rsa_generate_keypair to use the
  // given exponent.
  mpz_set_ui(keys.pub.e, 65537);
  if (rsa_generate_keypair(&keys.pub, &keys.priv, &random,
                           reinterpret_cast<nettle_random_func*>(yarrow256_random), nullptr,
                           nullptr, bits, 0) == 0) {
    std::fprintf(stderr, "Key generation failed.\n");
    return std::nullopt;
  }
  std::optional<std::string> private_key = to_sexp(keys.pub, &keys.priv);
  std::optional<std::string> public_key = to_sexp(keys.pub, nullptr);
  if (!private_key || !public_key) {
    std::fprintf(stderr, "Could not write the key pair.\n");
    return std::nullopt;
  }
  return LayoutKeyPair{std::move(*private_key), std::move(*public_key)};
}

std::optional<std::string> public_key_from_private_key(std::string_view private_key) {
  KeyPair keys;
  // A limit of 0 puts no cap on the key size read.
  if (rsa_keypair_from_sexp(&keys.pub, &keys.priv, 0, private_key.size(),
                            reinterpret_cast<const uint8_t*>(private_key.data())) == 0) {
    return std::nullopt;
  }
  // A null private part writes the public key alone.
  return to_sexp(keys.pub, nullptr);
}
