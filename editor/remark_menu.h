// The remark menu a drawing tool picks its codes from: the included
// codesets, the other codes the object file uses, the user's recent custom
// codes, a new custom code, several codes at once and the included codesets.
// The menu is a plain model first, so that every rule is tested without a
// display; the GTK menu only shows it. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/remark.h"
#include "editor/editor_context.h"

enum class RemarkMenuEntryKind {
  remark,
  separator,
  submenu,
  new_custom_remark,
  multiple_codes,
  included_codesets,
};

struct RemarkMenuEntry {
  RemarkMenuEntryKind kind = RemarkMenuEntryKind::separator;
  // UTF-8 plain text: "code. description" for a remark.
  std::string label;
  // Borrowed from the object file's codesets and active list or the
  // settings' recent custom remarks; valid until the menu is built again.
  const VelRemark* remark = nullptr;
  // False when the remark cannot join the object file's active remark list
  // or the edited mark's remark list.
  bool sensitive = true;
  std::vector<RemarkMenuEntry> submenu;
};

inline constexpr const char* kOtherRemarkCodesLabel = "Other remark codes";
inline constexpr const char* kRecentCustomRemarkCodesLabel = "Recent custom remark codes";
inline constexpr const char* kNewCustomRemarkCodeLabel = "New custom remark code...";
inline constexpr const char* kSelectMultipleCodesLabel = "Select multiple codes...";
inline constexpr const char* kIncludedRemarkCodesetsLabel = "Included remark codesets...";

// "code. description" in the preferred language, UTF-8.
std::string remark_menu_get_remark_text(const EditorContext& context, const VelRemark& remark);

// Reloads the recent custom remarks from the settings file, so that choices
// made by other running programs are seen, and lists the menu's entries.
// "Other remark codes" is left out when it would be empty.
std::vector<RemarkMenuEntry> remark_menu_build(EditorContext& context, bool multiple);

// Whether the remark can join both the active list and the edited mark's list.
bool remark_menu_remark_is_usable(const EditorContext& context, const VelRemark& remark);

// What choosing the entry gives: a new list, or null (cancelled, refused, or
// the included codesets were edited). Dialogs run on the context's stack.
std::unique_ptr<VelRemarkList> remark_menu_carry_out(EditorContext& context,
                                                     const RemarkMenuEntry& entry);

// A new custom remark that the user has entered: when usable, the result
// holds it and it becomes the most recent custom remark in the settings
// file; otherwise the clash is told and null returned.
std::unique_ptr<VelRemarkList> remark_menu_accept_new_custom_remark(
    EditorContext& context, std::unique_ptr<VelRemark> remark);

// Pops the menu up at the pointer and carries out the chosen entry once the
// menu has closed; null when nothing was chosen.
std::unique_ptr<VelRemarkList> run_remark_menu(EditorContext& context, bool multiple);
