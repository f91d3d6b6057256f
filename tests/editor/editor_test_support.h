// What the Editor's tests share: a workspace of their own with an archive
// folder named in its settings, an Editor context on it without a window
// stack, and object files and codesets made to measure.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image.h"
#include "core/langstr.h"
#include "core/remark.h"
#include "core/workspace.h"
#include "editor/editor_context.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace vel_test {

// Remarks as code and English description.
using RemarkRows = std::initializer_list<std::pair<const char*, const char*>>;

std::unique_ptr<VelCodeset> make_codeset(const char* name, const char* author, RemarkRows remarks);
// The codesets as the lists show them, without settings.
std::vector<std::string> codeset_texts(const VelList<VelCodeset>& list);
// An image of one colour, its bytes a real JPEG in a temporary file.
std::unique_ptr<VelImage> make_photo(int width, int height, uint32_t colour);
// An object file of the ID with one inventory ID telling it apart.
void write_object_file(const std::string& path, const std::string& id, const char* note);
// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder);

class EditorWorkspaceTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string documents(const std::string& name = {}) const;
  std::string archive(const std::string& name = {}) const;
  void write_codeset(const std::string& file_name, const VelCodeset& codeset) const;

  TestWorkspace test_workspace_{TestWorkspace::Archive::folder};
  const TempFolder& folder_ = test_workspace_.folder();
  const std::string& workspace_folder_ = test_workspace_.path();
  const std::string& archive_folder_ = test_workspace_.archive_path();
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  EditorContext context_;
};

}  // namespace vel_test
