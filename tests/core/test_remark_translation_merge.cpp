#include "core/remark_translation_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/object_file_fixtures.h"

namespace {

using namespace objfile_fixtures;

VelCodeset* add_codeset(VelObjectFile& file, const char* name) {
  auto codeset = vel_codeset_new();
  codeset->name = ls({{"en", name}});
  return file.codesets.append(std::move(codeset));
}

TEST(CodesetTranslationMerge, MergesIntoTheActiveRemarksAndNamesTheGains) {
  auto file = new_file("X");
  add_remark(file->active_remark_list, "A", ls({{"en", "crack"}}));
  add_remark(file->active_remark_list, "B", ls({{"en", "dent"}, {"", "bulle"}}));
  add_remark(file->active_remark_list, "C", ls({{"en", "chip"}}));
  // Only the first remark of a code receives translations.
  add_remark(file->active_remark_list, "A", ls({{"en", "crack"}}));

  VelCodeset* first = add_codeset(*file, "first");
  add_remark(first->remarks, "A", ls({{"en", "crack"}, {"de", "Riss"}}));
  // Replacing the untagged text adds no language.
  add_remark(first->remarks, "B", ls({{"", "dent"}}));
  // Not mergeable: no shared text.
  add_remark(first->remarks, "C", ls({{"de", "Span"}}));
  // Not in the active list: nothing is added.
  add_remark(first->remarks, "D", ls({{"en", "dust"}}));
  VelCodeset* second = add_codeset(*file, "second");
  add_remark(second->remarks, "A", ls({{"en", "crack"}, {"fr", "fissure"}}));
  add_remark(second->remarks, "C", ls({{"en", "chip"}, {"sv", "flisa"}}));
  VelCodeset* idle = add_codeset(*file, "idle");
  add_remark(idle->remarks, "A", ls({{"en", "crack"}}));

  std::vector<VelCodesetTranslationGain> gains;
  ASSERT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(*file, &gains));
  VelRemarkList expected;
  add_remark(expected, "A", ls({{"en", "crack"}, {"de", "Riss"}, {"fr", "fissure"}}));
  add_remark(expected, "B", ls({{"en", "dent"}, {"", "dent"}}));
  add_remark(expected, "C", ls({{"en", "chip"}, {"sv", "flisa"}}));
  add_remark(expected, "A", ls({{"en", "crack"}}));
  EXPECT_EQ(dump_remarks(file->active_remark_list), dump_remarks(expected));
  // One entry per codeset that added languages, with its codes in order.
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_EQ(gains[0].codeset, first);
  EXPECT_EQ(gains[0].codes, std::vector<std::string>{"A"});
  EXPECT_EQ(gains[1].codeset, second);
  EXPECT_EQ(gains[1].codes, (std::vector<std::string>{"A", "C"}));

  // Merging again changes nothing, and a caller may leave the gains out.
  const std::string before = dump_remarks(file->active_remark_list);
  gains.clear();
  ASSERT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(*file, &gains));
  EXPECT_TRUE(gains.empty());
  ASSERT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(*file, nullptr));
  EXPECT_EQ(dump_remarks(file->active_remark_list), before);
}

}  // namespace
