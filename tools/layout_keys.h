// RSA key pairs for signing layout packages, as nettle's canonical
// S-expressions: the build's key tool and the tests make their own throwaway
// pairs with these. Nothing here is part of the suite's programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct LayoutKeyPair {
  std::string private_key;  // "(11:private-key(3:rsa...": the whole pair
  std::string public_key;   // "(10:public-key(3:rsa...": what the suite installs
};

// A new pair with the public exponent 65537, seeded from /dev/urandom; the
// suite's packages use 4096 bits. Nullopt with a reason on stderr.
std::optional<LayoutKeyPair> generate_layout_key_pair(unsigned bits = 4096);

// The public half of a private key expression; nullopt when it does not parse.
std::optional<std::string> public_key_from_private_key(std::string_view private_key);
