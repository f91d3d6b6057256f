// The included codesets without a display: reading the workspace's codesets,
// comparing them with the file's, and what the dialog's OK does with its lists.
// The dialog's window is tested in test_codeset_dialog_gui.cpp.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/langstr.h"
#include "editor/codeset_dialog.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"

namespace {

using vel_test::codeset_texts;
using vel_test::make_codeset;
using vel_test::RemarkRows;
using vel_test::ScriptedPrompter;

// Each case starts from a fresh context. It puts the included codesets into the object file and
// the available ones into the workspace list, runs merge_codesets, and compares both lists' labels
// in order. An available codeset equal to an included one leaves the available list. Where one
// side's remarks contain the other's, the contained side gets "(outdated?)". Where the remarks
// match but the name or author differs, the included side gets it.
TEST(CodesetMerge, DuplicatesGoAndTheOlderSideIsFlagged) {
  // ab is a subset of abc. a_other shares the codes A and B with ab but gives A another text, so
  // neither contains the other and the unrelated case expects no flag.
  const RemarkRows ab = {{"A", "Crack"}, {"B", "Dent"}};
  const RemarkRows abc = {{"A", "Crack"}, {"B", "Dent"}, {"C", "Tear"}};
  const RemarkRows xy = {{"X", "Stain"}, {"Y", "Loss"}};
  const RemarkRows a_other = {{"A", "Split"}, {"B", "Dent"}};
  struct Codeset {
    const char* name;
    const char* author;
    RemarkRows remarks;
  };
  struct Case {
    const char* name;
    std::vector<Codeset> included;
    std::vector<Codeset> available;
    std::vector<std::string> included_after;
    std::vector<std::string> available_after;
  };
  // In the last case only one identical available copy is dropped, although two included copies
  // match it. abc contains both included copies, so it flags both of them while keeping its own
  // plain label.
  const Case cases[] = {
      {"the same codeset is no longer offered",
       {{"Damage", "Ann", ab}},
       {{"Damage", "Ann", ab}, {"Other", "Bo", xy}},
       {"Damage (Ann) 1"},
       {"Other (Bo) 1"}},
      {"the file's is contained in the workspace's",
       {{"Damage", "Ann", ab}},
       {{"Damage", "Ann", abc}},
       {"Damage (Ann) 1 (outdated?)"},
       {"Damage (Ann) 1"}},
      {"the workspace's is contained in the file's",
       {{"Damage", "Ann", abc}},
       {{"Damage", "Ann", ab}},
       {"Damage (Ann) 1"},
       {"Damage (Ann) 1 (outdated?)"}},
      {"same remarks, another name",
       {{"Damage", "Ann", ab}},
       {{"Damages", "Ann", ab}},
       {"Damage (Ann) 1 (outdated?)"},
       {"Damages (Ann) 1"}},
      {"same remarks and name, another author",
       {{"Damage", "Ann", ab}},
       {{"Damage", "Bo", ab}},
       {"Damage (Ann) 1 (outdated?)"},
       {"Damage (Bo) 1"}},
      {"unrelated codesets stay as they are",
       {{"Damage", "Ann", ab}},
       {{"Other", "Bo", xy}, {"Damage", "Ann", a_other}},
       {"Damage (Ann) 1"},
       {"Other (Bo) 1", "Damage (Ann) 1"}},
      {"no included codesets", {}, {{"Damage", "Ann", ab}}, {}, {"Damage (Ann) 1"}},
      {"two included copies drop one available one",
       {{"Damage", "Ann", ab}, {"Damage", "Ann", ab}},
       {{"Damage", "Ann", ab}, {"Damage", "Ann", abc}},
       {"Damage (Ann) 1 (outdated?)", "Damage (Ann) 1 (outdated?)"},
       {"Damage (Ann) 1"}},
  };
  // SCOPED_TRACE prefixes any failure in this iteration with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorContext context;
    context.object_file = vel_object_file_new();
    for (const Codeset& s : c.included)
      context.object_file->codesets.append(make_codeset(s.name, s.author, s.remarks));
    for (const Codeset& s : c.available)
      insert_available_codeset(context, make_codeset(s.name, s.author, s.remarks));
    merge_codesets(context);
    // Flagged codesets are the ones whose labels end in " (outdated?)"; the order is the list's
    // own order.
    EXPECT_EQ(codeset_texts(context.object_file->codesets), c.included_after);
    EXPECT_EQ(codeset_texts(context.available_codesets), c.available_after);
  }
}

class AvailableCodesets : public vel_test::EditorWorkspaceTest {};

// Only files whose names end in ".codeset" in any case, whose names are UTF-8 and whose contents
// parse are read. They are ordered by the raw bytes of the file name, so "C.CODESET" (0x43) comes
// before "a.Codeset" (0x61), which comes before "b.codeset", giving Capital, Mixed, Bee.
TEST_F(AvailableCodesets, EveryReadableCodesetFileInByteOrderOfItsName) {
  // The folder is removed and made again so that only the files written below are in it.
  vel_test::remove_tree(workspace_->codesets_folder_path);
  ASSERT_EQ(g_mkdir(workspace_->codesets_folder_path.c_str(), 0700), 0);
  write_codeset("b.codeset", *make_codeset("Bee", nullptr, {{"B", "b"}}));
  write_codeset("C.CODESET", *make_codeset("Capital", nullptr, {{"C", "c"}}));
  write_codeset("a.Codeset", *make_codeset("Mixed", nullptr, {{"A", "a"}}));
  write_codeset("notes.txt", *make_codeset("Not a codeset file", nullptr, {}));
  // This file is written under a plain name and then renamed. Its contents are valid, and only the
  // new name, holding the byte 0xFF, keeps it out.
  write_codeset("latin1.codeset", *make_codeset("Not UTF-8", nullptr, {}));
  const std::string folder = workspace_->codesets_folder_path;
  ASSERT_EQ(rename((folder + "/latin1.codeset").c_str(), (folder + "/\xff.codeset").c_str()), 0);
  // The contents "<x" cannot be read as a codeset, so this file is left out of the list too.
  ASSERT_TRUE(vel_test::write_all(workspace_->codesets_folder_path + "/broken.codeset", "<x"));
  ScriptedPrompter silent;
  load_available_codesets(context_);
  // The authors are null here, so the labels carry no "(author)" part.
  EXPECT_EQ(codeset_texts(context_.available_codesets),
            (std::vector<std::string>{"Capital 1", "Mixed 1", "Bee 1"}));
}

// The extension check ignores case, needs at least one character before ".codeset" and allows
// nothing after it.
TEST(CodesetFileName, TheExtensionInAnyCase) {
  EXPECT_TRUE(is_codeset_file_name("x.codeset"));
  EXPECT_TRUE(is_codeset_file_name("x.CoDeSeT"));
  EXPECT_FALSE(is_codeset_file_name(".codeset"));
  EXPECT_FALSE(is_codeset_file_name("x.codesets"));
  // The literal is split because a hex escape takes every hex digit that follows, so "\xb6deset"
  // would read as one escape. The two pieces put a two-byte UTF-8 character in place of the "o",
  // and that name does not match.
  EXPECT_FALSE(
      is_codeset_file_name("x.c\xc3\xb6"
                           "deset"));
}

// apply_codeset_choice takes an included list and an excluded list. The first becomes the file's
// codesets in the given order, the second the workspace's, and the file is marked modified.
// Translations from the included codesets are added to active remarks with the same code, while
// codes and existing texts stay.
TEST(CodesetChoice, OkTakesTheListsAndMergesTranslationsWithoutTouchingCodes) {
  EditorContext context;
  context.object_file = vel_object_file_new();
  VelObjectFile& file = *context.object_file;
  VelCodeset* kept = file.codesets.append(make_codeset("Kept", nullptr, {{"A", "Crack"}}));
  VelCodeset* dropped = file.codesets.append(make_codeset("Dropped", nullptr, {{"B", "Dent"}}));
  insert_available_codeset(context, make_codeset("Added", nullptr, {{"A", "Crack"}}));
  // Only one codeset has been inserted, so the first available one is "Added".
  VelCodeset* added = context.available_codesets.first();
  // Only "Added" has an "sv" text for A, so "sv" on the active remark afterwards can come only
  // from applying the choice.
  vel_langstr_set_translation(added->remarks.first()->description, "sv", "Spricka");
  auto remark = vel_remark_new();
  remark->code = "A";
  vel_langstr_set_translation(remark->description, "en", "Crack");
  vel_remark_list_add_remark_sorted(file.active_remark_list, std::move(remark));

  apply_codeset_choice(context, {added, kept}, {dropped});
  EXPECT_EQ(codeset_texts(file.codesets), (std::vector<std::string>{"Added 1", "Kept 1"}));
  EXPECT_EQ(codeset_texts(context.available_codesets), (std::vector<std::string>{"Dropped 1"}));
  EXPECT_TRUE(context.modified);
  ASSERT_EQ(file.active_remark_list.count(), 1);
  const VelRemark* a = file.active_remark_list.first();
  EXPECT_EQ(a->code, "A");
  EXPECT_STREQ(vel_langstr_get_string(a->description, "en", false), "Crack");
  EXPECT_STREQ(vel_langstr_get_string(a->description, "sv", false), "Spricka");

  // Excluding every codeset keeps the file's codes and descriptions.
  context.modified = false;
  // The modified flag was cleared above so this second call is shown to set it by itself. The
  // pointers are gathered first because the call moves the codesets from one list to the other.
  std::vector<VelCodeset*> all;
  for (VelCodeset* codeset : file.codesets) all.push_back(codeset);
  for (VelCodeset* codeset : context.available_codesets) all.push_back(codeset);
  apply_codeset_choice(context, {}, all);
  EXPECT_TRUE(file.codesets.empty());
  // Added, Kept and Dropped all end up in the workspace list.
  EXPECT_EQ(context.available_codesets.count(), 3);
  EXPECT_TRUE(context.modified);
  // Excluding the codeset that brought "sv" does not take the translation back out of the active
  // list.
  ASSERT_EQ(file.active_remark_list.count(), 1);
  EXPECT_STREQ(vel_langstr_get_string(file.active_remark_list.first()->description, "sv", false),
               "Spricka");
}

}  // namespace
