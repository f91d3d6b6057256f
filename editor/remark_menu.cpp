/*
 * Builds the remark menu as a tree of RemarkMenuEntry values, shows it as a GTK popup and turns
 * the chosen entry into a new remark list. remark_menu_build reloads the recent custom remarks. It
 * then places the first codeset's remarks at the top level and each later codeset in a submenu.
 * Active-list codes that no codeset covers go under "Other remark codes", followed by the recent
 * custom remarks and the fixed action entries. run_remark_menu fills a GtkMenu from that tree and
 * records the activated entry through a pointer. Only after the menu is destroyed does it pass
 * that entry to remark_menu_carry_out. Entries borrow their remarks, so the vector must outlive
 * carrying out the choice.
 */
#include "editor/remark_menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/langstr.h"
#include "core/settings.h"
#include "editor/codeset_dialog.h"
#include "editor/multiple_codes_dialog.h"
#include "toolkit/custom_remark_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"

namespace {

// Shown by remark_menu_accept_new_custom_remark when remark_menu_remark_is_usable refuses the
// entered remark.
inline constexpr const char* kClashText =
    "That remark code is already used in this object file, but with a different description.";

// Base entry: remark stays null and sensitive stays true; separators keep the empty label.
RemarkMenuEntry make_entry(RemarkMenuEntryKind kind, const char* label = "") {
  RemarkMenuEntry entry;
  entry.kind = kind;
  entry.label = label;
  return entry;
}

// The entry borrows the remark from the list it was read from, so it is valid only while that list
// keeps it; it is greyed out when the remark could not be merged.
RemarkMenuEntry remark_entry(const EditorContext& context, const VelRemark& remark) {
  RemarkMenuEntry entry = make_entry(RemarkMenuEntryKind::remark);
  entry.label = remark_menu_get_remark_text(context, remark);
  entry.remark = &remark;
  entry.sensitive = remark_menu_remark_is_usable(context, remark);
  return entry;
}

// One entry per remark, in the list's order.
std::vector<RemarkMenuEntry> remark_entries(const EditorContext& context,
                                            const VelRemarkList& remarks) {
  std::vector<RemarkMenuEntry> entries;
  for (const VelRemark* remark : remarks) entries.push_back(remark_entry(context, *remark));
  return entries;
}

// True when some included codeset has a remark with the same code whose description
// vel_langstr_is_subset accepts against this one's; such a remark is already reachable through the
// codeset entries. A remark sharing only the code is not covered.
bool is_covered_by_codesets(const VelObjectFile& file, const VelRemark& remark) {
  for (const VelCodeset* codeset : file.codesets) {
    for (const VelRemark* candidate : codeset->remarks) {
      if (candidate->code == remark.code &&
          vel_langstr_is_subset(remark.description, candidate->description))
        return true;
    }
  }
  return false;
}

// Reload, make most recent, save: another program may have changed the
// group since the menu was built.
void remember_custom_remark(EditorContext& context, const VelRemark& remark) {
  VelSettings* settings = settings_of(context);
  // Without settings, nothing is remembered, and the choice still goes ahead.
  if (settings == nullptr) return;
  vel_settings_load(*settings, VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS);
  vel_settings_set_most_recent_custom_remark(*settings, remark.code, remark.description);
  // A failed save is only reported; the caller still returns the remark.
  if (!vel_settings_save(*settings, VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS))
    vel_message_show_error(context.window_stack, vel_error_get());
}

// The recent list may hold one code with several descriptions: any of them
// that is identical counts.
bool is_recent(const EditorContext& context, const VelRemark& remark) {
  const VelSettings* settings = settings_of(context);
  // Without settings, no remark counts as recent, so choosing it never touches the recent group.
  if (settings == nullptr) return false;
  for (const VelRemark* recent : settings->recent_custom_remarks) {
    if (recent->code == remark.code &&
        vel_langstr_is_identical(recent->description, remark.description))
      return true;
  }
  return false;
}

// Every choice returns its remarks in a new list, even a single one.
std::unique_ptr<VelRemarkList> list_of(std::unique_ptr<VelRemark> remark) {
  auto list = vel_remark_list_new();
  vel_remark_list_add_remark_last(*list, std::move(remark));
  return list;
}

}  // namespace

// The description comes in the settings' preferred language, and settings may be null; code and
// description are both converted from Latin-1. For example, code "12" with description "Crack"
// gives "12. Crack".
std::string remark_menu_get_remark_text(const EditorContext& context, const VelRemark& remark) {
  const char* description = vel_util_get_langstr_string(settings_of(context), remark.description);
  return vel_convert_latin1_to_utf8(remark.code) + ". " + vel_convert_latin1_to_utf8(description);
}

// Each check applies only when its list exists, so with neither an object file nor an edited mark
// list every remark is usable.
bool remark_menu_remark_is_usable(const EditorContext& context, const VelRemark& remark) {
  if (context.object_file &&
      !vel_remark_list_remark_is_mergeable(context.object_file->active_remark_list, remark))
    return false;
  return context.edited_mark_remark_list == nullptr ||
         vel_remark_list_remark_is_mergeable(*context.edited_mark_remark_list, remark);
}

std::vector<RemarkMenuEntry> remark_menu_build(EditorContext& context, bool multiple) {
  VelSettings* settings = settings_of(context);
  // Reloading replaces settings->recent_custom_remarks, so entries from an earlier build that
  // borrowed those remarks are no longer valid.
  if (settings != nullptr) vel_settings_load(*settings, VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS);
  std::vector<RemarkMenuEntry> menu;
  if (context.object_file) {
    const VelObjectFile& file = *context.object_file;
    for (const VelCodeset* codeset : file.codesets) {
      // The first codeset is inlined at the top level rather than given a submenu.
      if (codeset == file.codesets.first()) {
        for (RemarkMenuEntry& entry : remark_entries(context, codeset->remarks))
          menu.push_back(std::move(entry));
        continue;
      }
      // The separator goes only before the second codeset, dividing the inlined first codeset from
      // the codeset submenus.
      if (codeset == file.codesets.first()->next_record())
        menu.push_back(make_entry(RemarkMenuEntryKind::separator));
      const char* name = vel_util_get_langstr_string(settings, codeset->name);
      RemarkMenuEntry item = make_entry(RemarkMenuEntryKind::submenu);
      item.label = vel_convert_latin1_to_utf8(name);
      item.submenu = remark_entries(context, codeset->remarks);
      menu.push_back(std::move(item));
    }
    if (!file.codesets.empty()) menu.push_back(make_entry(RemarkMenuEntryKind::separator));

    // One remark per code: the first not-covered remark with a given code in the active list wins,
    // and later ones with that code but another description are dropped. For example, with
    // uncovered remarks 5.A, 3.B and 5.C, the list keeps 5.A and 3.B.
    std::vector<const VelRemark*> others;
    for (const VelRemark* remark : file.active_remark_list) {
      if (is_covered_by_codesets(file, *remark)) continue;
      const bool listed = std::any_of(others.begin(), others.end(),
                                      [&](const VelRemark* r) { return r->code == remark->code; });
      if (!listed) others.push_back(remark);
    }
    // Ordered by vel_remark_code_compare; the stable sort keeps active-list order among codes that
    // compare equal.
    std::stable_sort(others.begin(), others.end(), [](const VelRemark* a, const VelRemark* b) {
      return vel_remark_code_compare(a->code, b->code) < 0;
    });
    if (!others.empty()) {
      RemarkMenuEntry item = make_entry(RemarkMenuEntryKind::submenu, kOtherRemarkCodesLabel);
      for (const VelRemark* remark : others) item.submenu.push_back(remark_entry(context, *remark));
      menu.push_back(std::move(item));
    }
  }
  // Always present, and empty when there are no settings.
  RemarkMenuEntry recent = make_entry(RemarkMenuEntryKind::submenu, kRecentCustomRemarkCodesLabel);
  if (settings != nullptr)
    recent.submenu = remark_entries(context, settings->recent_custom_remarks);
  menu.push_back(std::move(recent));
  menu.push_back(make_entry(RemarkMenuEntryKind::new_custom_remark, kNewCustomRemarkCodeLabel));
  if (multiple) {
    menu.push_back(make_entry(RemarkMenuEntryKind::separator));
    menu.push_back(make_entry(RemarkMenuEntryKind::multiple_codes, kSelectMultipleCodesLabel));
  }
  menu.push_back(make_entry(RemarkMenuEntryKind::separator));
  menu.push_back(make_entry(RemarkMenuEntryKind::included_codesets, kIncludedRemarkCodesetsLabel));
  return menu;
}

std::unique_ptr<VelRemarkList> remark_menu_accept_new_custom_remark(
    EditorContext& context, std::unique_ptr<VelRemark> remark) {
  // A refused remark is dropped with the unique_ptr and nothing is remembered.
  if (!remark_menu_remark_is_usable(context, *remark)) {
    vel_message_show_error(context.window_stack, kClashText);
    return nullptr;
  }
  remember_custom_remark(context, *remark);
  return list_of(std::move(remark));
}

std::unique_ptr<VelRemarkList> remark_menu_carry_out(EditorContext& context,
                                                     const RemarkMenuEntry& entry) {
  switch (entry.kind) {
    case RemarkMenuEntryKind::remark: {
      // Copied first: reloading the recent group frees the remarks it holds.
      std::unique_ptr<VelRemark> copy = vel_remark_clone(*entry.remark);
      if (!copy) return nullptr;
      // Only a remark equal to a recent custom remark (same code, identical description) is made
      // most recent again; codeset remarks are never added to the recent group.
      if (is_recent(context, *copy)) remember_custom_remark(context, *copy);
      return list_of(std::move(copy));
    }
    case RemarkMenuEntryKind::new_custom_remark: {
      // An empty remark is filled by the edit dialog; Cancel returns null.
      std::unique_ptr<VelRemark> remark = vel_remark_new();
      if (!vel_remark_gui_edit_remark(context.window_stack, settings_of(context), *remark, nullptr,
                                      "New custom remark code"))
        return nullptr;
      return remark_menu_accept_new_custom_remark(context, std::move(remark));
    }
    case RemarkMenuEntryKind::multiple_codes:
      // The dialog builds and returns its own list.
      return run_multiple_codes_dialog(context);
    case RemarkMenuEntryKind::included_codesets:
      // Editing the codesets yields no remark, so the caller adds nothing.
      run_codeset_dialog(context);
      return nullptr;
    // These entries do nothing, and fill_menu gives them no activate callback anyway.
    case RemarkMenuEntryKind::separator:
    case RemarkMenuEntryKind::submenu:
      break;
  }
  return nullptr;
}

namespace {

// The item's data is the entry's address inside run_remark_menu's vector, so the stored pointer is
// read back before that vector goes.
void on_item_activated(GtkMenuItem* item, gpointer chosen) {
  *static_cast<const RemarkMenuEntry**>(chosen) =
      static_cast<const RemarkMenuEntry*>(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

// Plain labels: codes and descriptions come from files and are never markup,
// and an underscore in them is no mnemonic.
void fill_menu(GtkWidget* menu, const std::vector<RemarkMenuEntry>& entries,
               const RemarkMenuEntry** chosen) {
  for (const RemarkMenuEntry& entry : entries) {
    if (entry.kind == RemarkMenuEntryKind::separator) {
      vel_gui_menu_append_separator(menu);
    } else if (entry.kind == RemarkMenuEntryKind::submenu) {
      // A submenu header gets no data and no callback; its nested entries share the same chosen
      // slot, so a pick at any depth is recorded.
      GtkWidget* item = vel_gui_menu_append_item(menu, entry.label.c_str(), nullptr, 0);
      GtkWidget* submenu = gtk_menu_new();
      fill_menu(submenu, entry.submenu, chosen);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      // The const_cast only serves as item data; on_item_activated reads it back as a const
      // pointer.
      vel_gui_menu_append_item_with_activate_callback(
          menu, entry.label.c_str(), const_cast<RemarkMenuEntry*>(&entry), entry.sensitive ? 0 : 1,
          G_CALLBACK(on_item_activated), chosen);
    }
  }
}

}  // namespace

std::unique_ptr<VelRemarkList> run_remark_menu(EditorContext& context, bool multiple) {
  // The vector lives in this call because both the GTK items and chosen point into it until
  // remark_menu_carry_out returns.
  const std::vector<RemarkMenuEntry> entries = remark_menu_build(context, multiple);
  const RemarkMenuEntry* chosen = nullptr;
  GtkWidget* menu = gtk_menu_new();
  fill_menu(menu, entries, &chosen);
  // The entry is carried out once the menu is gone, so that its dialogs open
  // over the window and not over the menu.
  vel_gui_menu_run_and_destroy(menu, nullptr);
  // The menu was dismissed without activating an item.
  if (chosen == nullptr) return nullptr;
  return remark_menu_carry_out(context, *chosen);
}
