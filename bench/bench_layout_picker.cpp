// Populating the layout picker from 200 signed layout packages against
// reading the same files whole, and against reading them and verifying their
// signatures with nettle (the least a first listing must do). The picker is
// timed reopened on unchanged files (its listing keeps what it verified) and
// on files all changed since the last listing, which live in a folder of
// their own so that touching them never defeats the cache of the other.
// Prints the time ratios. The packages, their key and the workspaces are
// made in a temporary folder and deleted at the end. Needs an X display
// (xvfb-run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gmp.h>
#include <gtk/gtk.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>
#include <nettle/sha2.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/package.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/workspace.h"
#include "core/zip_access.h"
#include "toolkit/printout_pickers.h"
#include "tools/layout_keys.h"

namespace {

// Every package count the benchmarks check is compared against this, so BM_ReadAndVerify and
// BM_ReadFilesWhole both fail if a folder holds a different number of readable packages.
constexpr int kLayouts = 200;
// The logo entry is this many pseudo-random bytes, which do not compress, so each package keeps a
// payload of at least this size to read and hash.
constexpr size_t kLogoSize = 16 * 1024;

// The offset of the signature and of the payload in a signed package.
constexpr size_t kSignatureOffset = 17 + 2 + 8;
// BM_ReadAndVerify hashes everything from here to the end of the file and checks that digest
// against the signature bytes that end here.
constexpr size_t kPayloadOffset = kSignatureOffset + VEL_PACKAGE_SIGNATURE_SIZE;

std::string g_folder;
std::string g_public_key;
// Both workspaces take their settings from g_folder itself, but each lists its own layouts folder.
VelWorkspace g_workspace;
VelWorkspace g_changed_workspace;
// Every package path written is kept here so that remove_workspace can unlink it; g_changed_paths
// is also what BM_ReadAndVerify reads and what the changed benchmark touches.
std::vector<std::string> g_paths;
std::vector<std::string> g_changed_paths;

// Builds a zip with two entries in a memory buffer and returns its bytes, or an empty string when
// closing the archive or copying the buffer fails, which make_packages treats as failure.
// zip_source_keep adds a reference so that the buffer source outlives the archive being closed and
// its bytes can still be copied out; vel_zip_free_source drops that reference at the end.
std::string make_zip(const std::string& xml, const std::string& logo) {
  zip_source_t* source = vel_zip_create_buffer_source(nullptr, 0);
  zip_source_keep(source);
  zip_t* archive = vel_zip_open_archive_from_source(source, ZIP_CREATE | ZIP_TRUNCATE);
  vel_zip_add_file_to_archive_from_buffer(archive, "layout.xml", false, xml.data(), xml.size());
  vel_zip_add_file_to_archive_from_buffer(archive, "logo.png", false, logo.data(), logo.size());
  // The archive is written into the buffer source only when it is closed, so the copy must come
  // after this.
  bool closed = vel_zip_close_archive(archive);
  VelGPtr<uint8_t> data;
  size_t length = 0;
  bool copied = closed && vel_stream_copy_from_zip_source_to_memory(source, true, &data, &length);
  vel_zip_free_source(source);
  return copied ? std::string(reinterpret_cast<const char*>(data.get()), length) : std::string();
}

// Creates the folder, failing if it cannot be made or already exists, then writes kLayouts signed
// packages into it. Each path is appended as soon as its file is written, so paths lists every
// file made even when a later package fails.
bool make_packages(const std::string& folder, const std::string& private_key,
                   std::vector<std::string>& paths) {
  if (g_mkdir(folder.c_str(), 0700) != 0) return false;
  // The fixed seed gives the same logo bytes on every run and in both folders, so the two folders
  // differ only in their file names.
  std::mt19937 random(1);
  std::string logo(kLogoSize, '\0');
  for (char& c : logo) c = static_cast<char>(random());
  // Package i gets names and version 1.i built from its index, so the XML differs from one package
  // to the next while the logo stays the same.
  for (int i = 0; i < kLayouts; ++i) {
    const std::string n = std::to_string(i);
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout type=\"simple\" generation=\"1\">"
        "<name lang=\"en\">Layout " +
        n + "</name><name lang=\"de\">Vorlage " + n +
        "</name><author lang=\"en\">Bench</author><version>1." + n + "</version></layout>";
    const std::string zip = make_zip(xml, logo);
    const std::string path = folder + "/layout-" + n + ".layout";
    if (zip.empty() ||
        !vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_SIGNED,
                                    vel_disguise_generate_key(), private_key.data(),
                                    private_key.size(), zip.data(), zip.size())) {
      return false;
    }
    paths.push_back(path);
  }
  return true;
}

// Sets up everything the benchmarks read: a temporary root, two workspaces under it, and a freshly
// generated key pair. The public half is written into data/ and VELMORANTH_DATA_DIR is pointed
// there, and both package folders are signed with the private half. Returns false at the first
// failure; main then still calls remove_workspace on whatever was made.
bool make_workspace() {
  char* made = g_dir_make_tmp("vel-bench-layouts-XXXXXX", nullptr);
  if (made == nullptr) return false;
  g_folder = made;
  g_free(made);
  const std::string data = g_folder + "/data";
  g_workspace.layouts_folder_path = g_folder + "/layouts";
  g_workspace.settings = vel_settings_new(g_folder);
  g_changed_workspace.layouts_folder_path = g_folder + "/changed-layouts";
  g_changed_workspace.settings = vel_settings_new(g_folder);
  if (g_mkdir(data.c_str(), 0700) != 0) return false;
  // A new key pair on each run, so the packages verify only against the key written alongside
  // them.
  std::optional<LayoutKeyPair> keys = generate_layout_key_pair();
  if (!keys) return false;
  g_public_key = keys->public_key;
  const std::string key_path = data + "/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME;
  if (!g_file_set_contents(key_path.c_str(), keys->public_key.data(),
                           static_cast<gssize>(keys->public_key.size()), nullptr)) {
    return false;
  }
  // Set before any package is made or listed; TRUE overwrites a value already in the environment.
  g_setenv("VELMORANTH_DATA_DIR", data.c_str(), TRUE);
  if (!make_packages(g_workspace.layouts_folder_path, keys->private_key, g_paths) ||
      !make_packages(g_changed_workspace.layouts_folder_path, keys->private_key, g_changed_paths)) {
    return false;
  }
  // Listings keep only what they verified in files over a second old.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  return true;
}

// Files go first and folders after, because g_rmdir removes only empty folders. Failed calls are
// ignored, so this also tidies up after a setup that stopped partway.
void remove_workspace() {
  for (const std::string& path : g_paths) g_unlink(path.c_str());
  for (const std::string& path : g_changed_paths) g_unlink(path.c_str());
  g_rmdir(g_workspace.layouts_folder_path.c_str());
  g_rmdir(g_changed_workspace.layouts_folder_path.c_str());
  const std::string key_path = g_folder + "/data/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME;
  g_unlink(key_path.c_str());
  g_rmdir((g_folder + "/data").c_str());
  g_rmdir(g_folder.c_str());
}

// Makes a picker, lists the workspace's layouts into it and tears it down, all inside the timed
// region. The result is true only when populating succeeds and no package was skipped.
// g_object_ref_sink takes over the floating reference, so gtk_widget_destroy and the
// g_object_unref after it free a widget that never had a parent.
bool populate(const VelWorkspace& workspace) {
  GtkWidget* picker = vel_layout_picker_new(workspace);
  g_object_ref_sink(picker);
  const bool ok = vel_layout_picker_populate(VEL_LAYOUT_PICKER(picker)) &&
                  vel_layout_picker_get_skipped_count(VEL_LAYOUT_PICKER(picker)) == 0;
  gtk_widget_destroy(picker);
  g_object_unref(picker);
  return ok;
}

// Reopened on unchanged files.
void BM_PopulateLayoutPicker(benchmark::State& state) {
  // A new picker is made on each iteration, so anything reused between iterations comes from
  // outside the widget.
  for (auto _ : state) {
    if (!populate(g_workspace)) state.SkipWithError("the layouts did not all read");
  }
}

// Every file changed since the last listing, so each is verified again.
void BM_PopulateChangedLayoutPicker(benchmark::State& state) {
  for (auto _ : state) {
    // With the timer paused, utimensat with null times sets each file's access and modification
    // times to now, so every listing finds all of them newer than the last one.
    state.PauseTiming();
    for (const std::string& path : g_changed_paths) utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    state.ResumeTiming();
    if (!populate(g_changed_workspace)) state.SkipWithError("the layouts did not all read");
  }
}

// Each file read whole and its signature verified, the key parsed once.
void BM_ReadAndVerify(benchmark::State& state) {
  for (auto _ : state) {
    rsa_public_key key;
    rsa_public_key_init(&key);
    // With a null private key only the public key is parsed, and a limit of 0 puts no bound on its
    // size; a result of 0 means parsing failed.
    if (rsa_keypair_from_sexp(&key, nullptr, 0, g_public_key.size(),
                              reinterpret_cast<const uint8_t*>(g_public_key.data())) == 0) {
      state.SkipWithError("bad key");
    }
    int verified = 0;
    mpz_t signature;
    mpz_init(signature);
    for (const std::string& path : g_changed_paths) {
      gchar* bytes = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) continue;
      const auto* data = reinterpret_cast<const uint8_t*>(bytes);
      // A file shorter than the payload offset is not hashed and counts as unverified, which fails
      // the check below.
      if (length >= kPayloadOffset) {
        sha512_ctx hash;
        sha512_init(&hash);
        sha512_update(&hash, length - kPayloadOffset, data + kPayloadOffset);
        uint8_t digest[SHA512_DIGEST_SIZE];
        sha512_digest(&hash, sizeof digest, digest);
        // The signature bytes are read as one unsigned big-endian number of
        // VEL_PACKAGE_SIGNATURE_SIZE bytes.
        nettle_mpz_set_str_256_u(signature, VEL_PACKAGE_SIGNATURE_SIZE, data + kSignatureOffset);
        // rsa_sha512_verify_digest returns nonzero only when the signature matches the digest.
        if (rsa_sha512_verify_digest(&key, digest, signature) != 0) ++verified;
      }
      g_free(bytes);
    }
    mpz_clear(signature);
    rsa_public_key_clear(&key);
    if (verified != kLayouts) state.SkipWithError("not all verified");
  }
}

// Unlike BM_ReadAndVerify, this lists the folder instead of using the stored paths, and it counts
// every entry it reads, whatever the entry is.
void BM_ReadFilesWhole(benchmark::State& state) {
  for (auto _ : state) {
    // Listed as the picker lists them, each file read into memory.
    GDir* dir = g_dir_open(g_workspace.layouts_folder_path.c_str(), 0, nullptr);
    int count = 0;
    // g_dir_read_name skips "." and ".." and returns null once the listing ends.
    while (const char* name = g_dir_read_name(dir)) {
      const std::string path = g_workspace.layouts_folder_path + "/" + name;
      gchar* bytes = nullptr;
      gsize length = 0;
      if (g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) ++count;
      benchmark::DoNotOptimize(bytes);
      g_free(bytes);
    }
    g_dir_close(dir);
    if (count != kLayouts) state.SkipWithError("short listing");
  }
}

BENCHMARK(BM_PopulateLayoutPicker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopulateChangedLayoutPicker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both are set before GTK starts so that they take effect: GDK_BACKEND forces the X11 backend
  // and NO_AT_BRIDGE keeps the accessibility bridge from loading.
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // GTK is given no arguments, which leaves argc and argv untouched for vel_bench_initialize.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  vel_bench_initialize(&argc, argv);
  if (!make_workspace()) {
    std::fprintf(stderr, "The layout packages could not be made: %s\n", vel_error_get());
    // The workspace is removed here as well, because make_workspace may have made folders and
    // files before it failed.
    remove_workspace();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter,
                        "Layout picker reopened on 200 unchanged signed packages / reading them "
                        "whole",
                        "BM_PopulateLayoutPicker", "BM_ReadFilesWhole", 2);
  vel_bench_print_ratio(reporter,
                        "Layout picker from 200 changed signed packages / reading them whole",
                        "BM_PopulateChangedLayoutPicker", "BM_ReadFilesWhole");
  vel_bench_print_ratio(reporter,
                        "Layout picker from 200 changed signed packages / reading and verifying "
                        "them",
                        "BM_PopulateChangedLayoutPicker", "BM_ReadAndVerify");
  benchmark::Shutdown();
  // Cleanup comes only after every benchmark has run, because all of them read these files.
  remove_workspace();
  return 0;
}
