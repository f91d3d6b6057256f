/*
 * Helpers for Editor tests that build codesets, JPEG-backed images and object files, and compare
 * folders by their contents. EditorWorkspaceTest opens a TestWorkspace before each test and points
 * the Editor context at its workspace. After the test it frees what the context loaded and closes
 * the workspace.
 */
#include "tests/editor/editor_test_support.h"

#include <glib/gstdio.h>

#include <cstdio>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/image_codec.h"
#include "core/interface_text.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/settings.h"
#include "editor/codeset_dialog.h"

namespace vel_test {

// Each remark goes in through vel_remark_list_add_remark_sorted, so the rows may come in any
// order. author may be nullptr, and the version is always "1".
std::unique_ptr<VelCodeset> make_codeset(const char* name, const char* author, RemarkRows remarks) {
  auto codeset = vel_codeset_new();
  vel_langstr_set_translation(codeset->name, "en", name);
  if (author != nullptr) vel_langstr_set_translation(codeset->author, "en", author);
  codeset->version = "1";
  for (const auto& [code, description] : remarks) {
    auto remark = vel_remark_new();
    remark->code = code;
    vel_langstr_set_translation(remark->description, "en", description);
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
  }
  return codeset;
}

std::vector<std::string> codeset_texts(const VelList<VelCodeset>& list) {
  std::vector<std::string> out;
  for (const VelCodeset* codeset : list)
    out.push_back(vel_util_get_codeset_string(nullptr, *codeset));
  return out;
}

// Fills width × height pixels with colour and compresses them to JPEG at quality 90. The image
// gets a temporary file holding those bytes, rewound to its start, and the JPEG's length.
std::unique_ptr<VelImage> make_photo(int width, int height, uint32_t colour) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  size_t length = 0;
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), width, height, 90, &length);
  FILE* f = std::tmpfile();
  std::fwrite(jpeg.get(), 1, length, f);
  std::rewind(f);
  return vel_image_new(f, static_cast<uint32_t>(length), width, height);
}

// If the write fails, the test fails with the current error text.
void write_object_file(const std::string& path, const std::string& id, const char* note) {
  auto file = vel_object_file_new();
  file->object_id = id;
  file->inventory_ids.push_back(note);
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

// Maps each name from list_folder to its bytes, so comparing two snapshots shows files that were
// added, removed or changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_folder(folder)) files[name] = read_all(folder + "/" + name);
  return files;
}

void EditorWorkspaceTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
  context_.workspace = workspace_.get();
}

// Frees the context's codesets and drops its object file before closing the workspace the context
// points into.
void EditorWorkspaceTest::TearDown() {
  free_available_codesets(context_);
  context_.object_file.reset();
  test_workspace_.close();
}

// An empty name gives the folder itself, without a trailing slash.
std::string EditorWorkspaceTest::documents(const std::string& name) const {
  return workspace_->documents_folder_path + (name.empty() ? "" : "/" + name);
}

std::string EditorWorkspaceTest::archive(const std::string& name) const {
  return archive_folder_ + (name.empty() ? "" : "/" + name);
}

void EditorWorkspaceTest::write_codeset(const std::string& file_name,
                                        const VelCodeset& codeset) const {
  ASSERT_TRUE(
      vel_codeset_io_write_to_file(codeset, workspace_->codesets_folder_path + "/" + file_name))
      << vel_error_get();
}

}  // namespace vel_test
