// The identity dialogs' checks without a display: what OK in the ID dialog
// accepts, and the inventory ID list's order, duplicates and commit. The
// windows are tested in test_object_file_config_gui.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "editor/object_file_config.h"
#include "tests/scripted_prompter.h"

namespace {

using vel_test::ScriptedPrompter;
using Kind = VelMessageKind;
using Ids = std::vector<std::string>;

const char kDuplicate[] = "The entered inventory ID already exists for this object.";

// An object ID names the object file: one whose longest file name (the
// archive's backup) would pass 255 bytes is refused; an inventory ID names no
// file.
TEST(IdWindow, OkTakesOnlyAReadableNonEmptyFieldAndAnObjectIdThatFitsAFileName) {
  const std::string longest(240, 'L');
  const std::string too_long = longest + "L";
  const std::string too_long_escaped(81, '\xE4');
  struct Case {
    const char* name;
    std::optional<std::string> field;
    bool is_object_id;
    std::optional<std::string> accepted;
    const char* message;  // the error's start, if any
  };
  const Case cases[] = {
      {"an ID", std::string("K 12"), true, std::string("K 12"), nullptr},
      {"a Latin-1 ID", std::string("M\xE4rz"), true, std::string("M\xE4rz"), nullptr},
      {"an empty field", std::string(), true, std::nullopt, "Missing ID in field."},
      {"a field that cannot be Latin-1", std::nullopt, true, std::nullopt, nullptr},
      {"the longest object ID", longest, true, longest, nullptr},
      {"an object ID a byte too long", too_long, true, std::nullopt,
       "The object ID is too long for a file name.\n\nIts file name would take 241 bytes, and at "
       "most 240 fit"},
      {"an object ID of escaped bytes", too_long_escaped, true, std::nullopt,
       "The object ID is too long for a file name.\n\nIts file name would take 243 bytes"},
      {"a long inventory ID", too_long, false, too_long, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrompter prompter;
    if (c.message != nullptr) prompter.expect_containing(Kind::error, c.message);
    EXPECT_EQ(id_window_accept(nullptr, c.field, c.is_object_id), c.accepted);
  }
}

// The list is in the byte order of the Latin-1 text: capitals, then small
// letters, then accented letters; added and renamed IDs go to their place.
TEST(InventoryIdList, KeepsTheByteOrder) {
  EXPECT_EQ(inventory_ids_sorted({"b", "\xC5s", "B", "a10", "a9"}),
            (Ids{"B", "a10", "a9", "b", "\xC5s"}));

  Ids ids = {"B", "a9", "\xC5s"};
  ScriptedPrompter prompter;
  EXPECT_EQ(inventory_id_list_add(nullptr, ids, "a10"), 1);
  EXPECT_EQ(inventory_id_list_add(nullptr, ids, "\xE9t"), 4);
  EXPECT_EQ(inventory_id_list_add(nullptr, ids, "A"), 0);
  EXPECT_EQ(ids, (Ids{"A", "B", "a10", "a9", "\xC5s", "\xE9t"}));
  // "A" renamed moves to the end; "a9" renamed to itself stays silently.
  EXPECT_EQ(inventory_id_list_rename(nullptr, ids, 0, "z"), 3);
  EXPECT_EQ(inventory_id_list_rename(nullptr, ids, 2, "a9"), 2);
  EXPECT_EQ(ids, (Ids{"B", "a10", "a9", "z", "\xC5s", "\xE9t"}));
}

TEST(InventoryIdList, RefusesDuplicatesLeavingTheList) {
  Ids ids = {"A1", "B2"};
  ScriptedPrompter prompter;
  prompter.expect(Kind::error, kDuplicate).expect(Kind::error, kDuplicate);
  EXPECT_EQ(inventory_id_list_add(nullptr, ids, "B2"), -1);
  EXPECT_EQ(inventory_id_list_rename(nullptr, ids, 0, "B2"), -1);
  EXPECT_EQ(ids, (Ids{"A1", "B2"}));
}

// OK replaces the file's IDs with the list's, in its order, and marks the file
// modified even when nothing changed.
TEST(InventoryIdList, ApplyReplacesTheFilesIds) {
  EditorContext context;
  context.object_file = vel_object_file_new();
  context.object_file->inventory_ids = {"b", "A"};
  const Ids sorted = inventory_ids_sorted(context.object_file->inventory_ids);
  apply_inventory_ids(context, sorted);
  EXPECT_EQ(context.object_file->inventory_ids, (Ids{"A", "b"}));
  EXPECT_TRUE(context.modified);

  context.modified = false;
  apply_inventory_ids(context, sorted);
  EXPECT_TRUE(context.modified);
  apply_inventory_ids(context, {});
  EXPECT_TRUE(context.object_file->inventory_ids.empty());
}

}  // namespace
