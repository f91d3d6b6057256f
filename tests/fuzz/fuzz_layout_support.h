// Layout packages for the layout targets: ZIPs and packages built from the
// input with the library's own writer, a throwaway signing key that the
// package reader trusts, and layout summaries compared as the files see them.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout.h"
#include "core/package.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/layout_keys.h"

namespace vel_fuzz {

// A fresh key pair whose public half is the one the reader trusts: the data
// folder points at a scratch folder holding it. Made once, at start-up.
inline const LayoutKeyPair& throwaway_keys() {
  static const LayoutKeyPair keys = [] {
    std::optional<LayoutKeyPair> pair = generate_layout_key_pair();
    if (!pair) fail("no throwaway key pair");
    const std::string data = scratch_path("data");
    if (g_mkdir_with_parents(data.c_str(), 0700) != 0) fail("no scratch data folder");
    write_file(data + "/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME, pair->public_key);
    g_setenv("VELMORANTH_DATA_DIR", data.c_str(), TRUE);
    return *pair;
  }();
  return keys;
}

// A ZIP holding the entries, written by libzip.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string path = scratch_path("built.zip");
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) fail("no scratch ZIP");
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      fail("ZIP entry not added");
    }
  }
  if (zip_close(archive) != 0) fail("scratch ZIP not written");
  return read_file(path);
}

// The payload as a layout package file, signed with the throwaway key or not;
// returns its path.
inline std::string write_package(const char* name, std::string_view payload, bool is_signed,
                                 uint64_t scrambling_value) {
  const std::string path = scratch_path(name);
  const LayoutKeyPair& keys = throwaway_keys();
  const bool written = vel_package_encode_to_file(
      path, VEL_PACKAGE_KIND_LAYOUT,
      is_signed ? VEL_PACKAGE_FLAG_SIGNED : VEL_PACKAGE_FLAG_UNSIGNED, scrambling_value,
      is_signed ? keys.private_key.data() : nullptr, is_signed ? keys.private_key.size() : 0,
      payload.data(), payload.size());
  if (!written) fail("package not written");
  return path;
}

inline bool same(const VelLayoutSummary& a, const VelLayoutSummary& b) {
  return a.type == b.type && same(a.name, b.name) && same(a.author, b.author) &&
         a.version == b.version &&
         same_list(a.languages, b.languages,
                   [](const VelLayoutLanguage& x, const VelLayoutLanguage& y) {
                     return x.tag == y.tag;
                   }) &&
         a.logo_placement == b.logo_placement && a.logo_width == b.logo_width &&
         a.logo_height == b.logo_height && a.logo_image_file_name == b.logo_image_file_name &&
         a.logo_image_file_type == b.logo_image_file_type && same(a.footer_text, b.footer_text);
}

inline bool same(const VelLegacyLayoutSummary& a, const VelLegacyLayoutSummary& b) {
  return same(a.name, b.name) && same(a.author, b.author) && a.version == b.version &&
         a.start_commands == b.start_commands &&
         same_list(a.languages, b.languages,
                   [](const VelLegacyLayoutLanguage& x, const VelLegacyLayoutLanguage& y) {
                     return x.tag == y.tag;
                   }) &&
         same_list(a.papers, b.papers,
                   [](const VelLegacyLayoutPaper& x, const VelLegacyLayoutPaper& y) {
                     return x.id == y.id && same(x.paper_name, y.paper_name);
                   });
}

// One payload, packed signed and unsigned: the signature decides only whether
// a layout may bring its own stylesheet; everything else reads the same, and
// the reader gets back exactly the payload that was signed.
inline void check_payload(std::string_view payload, uint64_t scrambling_value) {
  const std::string signed_path = write_package("signed.layout", payload, true, scrambling_value);
  bool is_signed = false;
  size_t length = 0;
  VelGPtr<uint8_t> decoded =
      vel_package_decode(signed_path, VEL_PACKAGE_KIND_LAYOUT, &is_signed, &length);
  check(decoded != nullptr, "signed package not decoded");
  check(is_signed, "signature of the throwaway key not verified");
  check(std::string_view(reinterpret_cast<const char*>(decoded.get()), length) == payload,
        "decoded payload differs from the signed one");

  vel_error_clear();
  std::unique_ptr<VelLayoutSummary> from_signed = vel_layout_summary_read_from_file(signed_path);
  if (from_signed == nullptr) check_failure_has_reason("failed read without a reason");
  const std::string unsigned_path =
      write_package("unsigned.layout", payload, false, ~scrambling_value);
  vel_error_clear();
  std::unique_ptr<VelLayoutSummary> from_unsigned =
      vel_layout_summary_read_from_file(unsigned_path);
  if (from_unsigned == nullptr) check_failure_has_reason("failed read without a reason");

  if (from_unsigned != nullptr) {
    check(from_unsigned->type == VEL_LAYOUT_TYPE_SIMPLE, "unsigned layout brings a stylesheet");
    check(from_signed != nullptr && same(*from_signed, *from_unsigned),
          "signed and unsigned readings differ");
  } else if (from_signed != nullptr) {
    check(from_signed->type == VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM,
          "simple layout read only when signed");
  }
  if (from_signed != nullptr) {
    std::unique_ptr<VelLayoutSummary> copy = vel_layout_summary_clone(*from_signed);
    check(same(*copy, *from_signed), "summary clone differs");
  }
}

}  // namespace vel_fuzz
