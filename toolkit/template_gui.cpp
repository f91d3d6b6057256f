/*
 * Lets the user pick content from a template file and copies it into an object file or into
 * another template. run_choose_template lists the workspace's templates; on OK it loads the chosen
 * one, and copy_content runs a chain of chooser windows (report type, segment, block, row) through
 * run_level. The mode decides at which level the chain stops and yields its result. A level with
 * one item is passed over unless it is the final one, and an empty level shows a message. The
 * chosen item is cloned into the Target; a cancelled inner chooser or a failure keeps the outer
 * window open for another pick.
 */
#include "toolkit/template_gui.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/raii.h"
#include "core/template_fill.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"

namespace {

// Shown when a level of the chain has no items at all.
constexpr const char* kNoContent = "No available content.";

// True when this level is the last one the mode needs. Example: mode SEGMENT at the report type
// level gives false, so the chain goes on to segments; the row level always ends the chain.
bool yields(VelTemplateChooserLevel level, unsigned mode) {
  switch (level) {
    case VelTemplateChooserLevel::report_type:
      return mode == VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS ||
             mode == VEL_TEMPLATE_GUI_MODE_REPORT_TYPE;
    case VelTemplateChooserLevel::segment:
      return mode == VEL_TEMPLATE_GUI_MODE_SEGMENT;
    case VelTemplateChooserLevel::block:
      return mode == VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK || mode == VEL_TEMPLATE_GUI_MODE_BLOCK;
    case VelTemplateChooserLevel::row:
      return true;
  }
  // Reached only for a level value outside the enum.
  return true;
}

// Whether the chain of the mode ended with a choice.
bool has_result(const VelTemplateChoice& choice, unsigned mode) {
  // Checks the field of the mode's final level, which is set only when every window down to that
  // level was confirmed; an unknown mode never has a result.
  switch (mode) {
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS:
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE:
      return choice.report_type != nullptr;
    case VEL_TEMPLATE_GUI_MODE_SEGMENT:
      return choice.segment != nullptr;
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK:
    case VEL_TEMPLATE_GUI_MODE_BLOCK:
      return choice.block != nullptr;
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW:
    case VEL_TEMPLATE_GUI_MODE_ROW:
      return choice.row != nullptr;
    default:
      return false;
  }
}

std::string item_text(const VelSettings* settings, const VelLangstr& text, const char* untitled) {
  // An empty translation list shows the untitled text, which is empty for report types and rows;
  // otherwise the string chosen through settings is converted from Latin-1 to UTF-8.
  if (text.translations.empty()) return untitled;
  return vel_convert_latin1_to_utf8(vel_util_get_langstr_string(settings, text));
}

// A window of one list and OK/Cancel. OK is sensitive while a row is
// selected; it hands the row to on_ok, and the window closes when that says so.
struct ListWindow {
  GtkWidget* window = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* ok = nullptr;
  // Called with the selected row; returning false keeps the window open.
  std::function<bool(int row)> on_ok;
};

// Returns the first index of the selected path, which is the row in this flat list, or -1 when
// nothing is selected.
int selected_row(GtkWidget* tree) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), &model,
                                       &iter)) {
    return -1;
  }
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  auto* w = static_cast<ListWindow*>(data);
  vel_gui_set_sensitivity(w->ok, selected_row(w->tree) >= 0 ? 0 : 1);
}

void on_ok_clicked(GtkWidget*, gpointer data) {
  auto* w = static_cast<ListWindow*>(data);
  int row = selected_row(w->tree);
  // With no selection, OK does nothing.
  if (row >= 0 && w->on_ok(row)) gtk_widget_destroy(w->window);
}

void on_cancel_clicked(GtkWidget*, gpointer data) {
  gtk_widget_destroy(static_cast<ListWindow*>(data)->window);
}

// Builds and runs the window until it closes; texts are UTF-8 and set as
// plain text.
void run_list_window(VelWindowStack* stack, const char* title, const char* prompt,
                     const char* column_title, int width, const std::vector<std::string>& items,
                     const char* ok_label, const char* cancel_label,
                     std::function<bool(int row)> on_ok) {
  // w lives in this stack frame while its address is given to the signal handlers below; that
  // holds because the window runs until it closes before this function returns.
  ListWindow w;
  w.on_ok = std::move(on_ok);
  w.window = vel_gui_create_window(title);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  vel_gui_pack_label(box, prompt, 0, 0.5f);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, width, 300, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  w.tree = vel_gui_add_tree_view(scrolled, false, false, false);
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (const std::string& item : items) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, item.c_str(), -1);
  }
  gtk_tree_view_set_model(GTK_TREE_VIEW(w.tree), GTK_TREE_MODEL(store));
  // The tree view keeps its own reference to the model, so dropping this one leaves the store
  // alive as long as the view.
  g_object_unref(store);
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(w.tree), -1, column_title, renderer,
                                              "text", 0, nullptr);
  // Focus would select the first row; a cursor set beforehand keeps the
  // selection empty until the user picks.
  if (!items.empty()) {
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(w.tree), first, nullptr, FALSE);
    gtk_tree_path_free(first);
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w.tree));
  // Clears anything that the cursor or focus put into the selection, so no row is chosen until the
  // user picks one.
  gtk_tree_selection_unselect_all(selection);

  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box, ok_label, cancel_label);
  w.ok = buttons.ok;
  // Starts OK in the same state that on_selection_changed gives for an empty selection.
  vel_gui_set_sensitivity(w.ok, 1);
  vel_gui_ok_cancel_row_confirm_on_row_activation(buttons, w.tree);
  g_signal_connect(selection, "changed", G_CALLBACK(on_selection_changed), &w);
  g_signal_connect(w.ok, "clicked", G_CALLBACK(on_ok_clicked), &w);
  g_signal_connect(buttons.cancel, "clicked", G_CALLBACK(on_cancel_clicked), &w);
  // Returns only once the window is gone; on_ok may open further chooser windows before that.
  vel_window_stack_run_window(stack, w.window, false, w.tree, nullptr, nullptr);
}

struct LevelTexts {
  const char* title;
  const char* prompt;
  const char* column;
  const char* untitled;
};

LevelTexts level_texts(VelTemplateChooserLevel level) {
  switch (level) {
    case VelTemplateChooserLevel::report_type:
      return {"Choose report type", "Select a report type:", "Name", ""};
    case VelTemplateChooserLevel::segment:
      return {"Choose segment", "Select a segment:", "Header", "Untitled segment"};
    case VelTemplateChooserLevel::block:
      return {"Choose block", "Select a block:", "Header", "Untitled block"};
    case VelTemplateChooserLevel::row:
      break;
  }
  // The row level leaves the switch and ends here, as does any value outside the enum.
  return {"Choose row", "Select a row:", "Header", ""};
}

// One level of the chain: `descend` gives the choice made with an item (its
// record, and what the levels below chose for it).
VelTemplateChoice run_level(VelWindowStack* stack, VelTemplateChooserLevel level, unsigned mode,
                            const std::vector<std::string>& names,
                            const std::function<VelTemplateChoice(int index)>& descend) {
  // Stays empty unless a choice was confirmed, so has_result fails on it after a cancel or an
  // empty level.
  VelTemplateChoice result;
  switch (vel_template_gui_chain_step(level, mode, static_cast<int>(names.size()))) {
    case VelTemplateChainStep::nothing_to_choose:
      vel_message_show(stack, kNoContent);
      return result;
    case VelTemplateChainStep::pass_over:
      // A single item that does not end the chain is taken without a window. Example: mode BLOCK
      // with a template that has one report type goes straight to its segments.
      return descend(0);
    case VelTemplateChainStep::show_window:
      break;
  }
  const LevelTexts texts = level_texts(level);
  run_list_window(stack, texts.title, texts.prompt, texts.column, 300, names, "OK", "Cancel",
                  [&](int row) {
                    VelTemplateChoice choice = descend(row);
                    // If an inner chooser was cancelled or had nothing, returning false leaves
                    // this window open so another item can be chosen.
                    if (!has_result(choice, mode)) return false;
                    result = choice;
                    return true;
                  });
  return result;
}

template <typename T>
std::vector<T*> records_of(VelList<T>& list) {
  std::vector<T*> records;
  for (T* record : list) records.push_back(record);
  return records;
}

}  // namespace

bool vel_template_gui_level_yields_result(VelTemplateChooserLevel level, unsigned mode) {
  return yields(level, mode);
}

VelTemplateChainStep vel_template_gui_chain_step(VelTemplateChooserLevel level, unsigned mode,
                                                 int item_count) {
  // Example: one report type with mode REPORT_TYPE ends the chain at that level, so the window is
  // still shown for the user to confirm it.
  if (item_count <= 0) return VelTemplateChainStep::nothing_to_choose;
  if (item_count == 1 && !yields(level, mode)) return VelTemplateChainStep::pass_over;
  return VelTemplateChainStep::show_window;
}

VelTemplateChoice vel_template_gui_row_window_run(VelWindowStack* window_stack,
                                                  const VelSettings* settings,
                                                  VelTextSheetBlock& block) {
  // rows and names are built in the same order, so the index from the window picks the matching
  // row.
  std::vector<VelTextSheetRow*> rows = records_of(block.rows);
  std::vector<std::string> names;
  for (VelTextSheetRow* row : rows) names.push_back(item_text(settings, row->header, ""));
  return run_level(window_stack, VelTemplateChooserLevel::row, VEL_TEMPLATE_GUI_MODE_ROW, names,
                   [&](int index) {
                     VelTemplateChoice choice;
                     choice.row = rows[index];
                     return choice;
                   });
}

VelTemplateChoice vel_template_gui_block_window_run(VelWindowStack* window_stack,
                                                    const VelSettings* settings,
                                                    VelTextSheetSegment& segment, unsigned mode) {
  const VelTemplateChooserLevel level = VelTemplateChooserLevel::block;
  std::vector<VelTextSheetBlock*> blocks = records_of(segment.blocks);
  std::vector<std::string> names;
  for (VelTextSheetBlock* block : blocks) {
    names.push_back(item_text(settings, block->header, "Untitled block"));
  }
  return run_level(window_stack, level, mode, names, [&](int index) {
    VelTemplateChoice choice;
    // When blocks are the mode's final level, only the block is set. Otherwise the row window runs
    // first and the block is added to its result, so the choice carries the whole path; a
    // cancelled row window leaves row null, which has_result rejects.
    if (!yields(level, mode)) {
      choice = vel_template_gui_row_window_run(window_stack, settings, *blocks[index]);
    }
    choice.block = blocks[index];
    return choice;
  });
}

VelTemplateChoice vel_template_gui_segment_window_run(VelWindowStack* window_stack,
                                                      const VelSettings* settings,
                                                      VelTemplateReportType& template_report_type,
                                                      unsigned mode) {
  const VelTemplateChooserLevel level = VelTemplateChooserLevel::segment;
  std::vector<VelTextSheetSegment*> segments = records_of(template_report_type.segments);
  std::vector<std::string> names;
  for (VelTextSheetSegment* segment : segments) {
    names.push_back(item_text(settings, segment->header, "Untitled segment"));
  }
  return run_level(window_stack, level, mode, names, [&](int index) {
    VelTemplateChoice choice;
    if (!yields(level, mode)) {
      // The mode is passed down, so the block level decides again whether rows follow.
      choice = vel_template_gui_block_window_run(window_stack, settings, *segments[index], mode);
    }
    choice.segment = segments[index];
    return choice;
  });
}

VelTemplateChoice vel_template_gui_report_type_window_run(VelWindowStack* window_stack,
                                                          const VelSettings* settings,
                                                          VelTemplate& templ, unsigned mode) {
  const VelTemplateChooserLevel level = VelTemplateChooserLevel::report_type;
  std::vector<VelTemplateReportType*> types = records_of(templ.report_types);
  std::vector<std::string> names;
  for (VelTemplateReportType* type : types) names.push_back(item_text(settings, type->name, ""));
  return run_level(window_stack, level, mode, names, [&](int index) {
    VelTemplateChoice choice;
    if (!yields(level, mode)) {
      choice = vel_template_gui_segment_window_run(window_stack, settings, *types[index], mode);
    }
    // Set after the inner chain, so for mode ROW the choice holds the report type, segment, block
    // and row.
    choice.report_type = types[index];
    return choice;
  });
}

namespace {

// Where content goes: an object file (with its workspace) or a template.
struct Target {
  // file is set only for object file targets and templ only for template targets; the destination
  // members may be null, and then copy_content gives up for the modes that need them.
  VelWorkspace* workspace = nullptr;
  VelObjectFile* file = nullptr;
  VelTemplate* templ = nullptr;
  VelTemplateReportType* template_report_type = nullptr;
  VelTextSheet* text_sheet = nullptr;
  VelTextSheetSegment* segment = nullptr;
  VelTextSheetBlock* block = nullptr;
};

bool shown_failure(VelWindowStack* stack) {
  // Shows the error that vel_error_get reports and returns false, so `copied ||
  // shown_failure(stack)` gives false after showing it.
  vel_message_show_error(stack, vel_error_get());
  return false;
}

// Appends clones of every segment, all or none.
bool append_segment_clones(VelList<VelTextSheetSegment>& target,
                           const VelList<VelTextSheetSegment>& source) {
  // Every clone is made before anything is appended; a failing clone returns false and leaves
  // target unchanged.
  std::vector<std::unique_ptr<VelTextSheetSegment>> clones;
  for (const VelTextSheetSegment* segment : source) {
    clones.push_back(vel_text_sheet_segment_clone(*segment));
    if (!clones.back()) return false;
  }
  for (auto& clone : clones) target.append(std::move(clone));
  return true;
}

// Copies what the mode says from the template into the target; false when
// nothing was copied (a chooser cancelled, nothing to choose, or a failure
// already shown).
bool copy_content(VelWindowStack* stack, const VelSettings* settings, Target& t,
                  VelTemplate& source, const std::string& path, unsigned mode) {
  VelTemplateChoice choice;
  switch (mode) {
    case VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE:
      // Needs an object file; for a template target nothing is copied.
      if (t.file == nullptr) return false;
      if (!vel_util_apply_template_to_object_file(*t.file, source, *t.workspace)) {
        vel_error_append_utf8_printf("Error when applying template file:\n%s", path.c_str());
        return shown_failure(stack);
      }
      return true;
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA: {
      // Basic data goes to the object file's basic data when there is a file, else to the
      // template's.
      VelTextSheetSegment* target =
          t.file != nullptr ? t.file->basic_data.get() : t.templ->basic_data.get();
      if (target == nullptr) return false;
      return vel_text_sheet_segment_copy_contents(*target, *source.basic_data) ||
             shown_failure(stack);
    }
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK:
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW:
      // Basic data is a single segment, so its chain starts at the block level; for BASIC_DATA_ROW
      // the block level does not yield, and the row window follows.
      choice = vel_template_gui_block_window_run(stack, settings, *source.basic_data, mode);
      break;
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS:
    case VEL_TEMPLATE_GUI_MODE_BLOCK:
    case VEL_TEMPLATE_GUI_MODE_ROW:
    case VEL_TEMPLATE_GUI_MODE_SEGMENT:
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE:
      choice = vel_template_gui_report_type_window_run(stack, settings, source, mode);
      break;
    default:
      return false;
  }
  // Covers both a cancelled chooser and a level with nothing to choose.
  if (!has_result(choice, mode)) return false;

  switch (mode) {
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS:
      if (t.file != nullptr) {
        if (t.text_sheet == nullptr) return false;
        // For an object file, vel_util_add_segments_from_template adds the segments; for a
        // template, they are cloned all or none.
        return vel_util_add_segments_from_template(*t.text_sheet, *choice.report_type) ||
               shown_failure(stack);
      }
      if (t.template_report_type == nullptr) return false;
      return append_segment_clones(t.template_report_type->segments,
                                   choice.report_type->segments) ||
             shown_failure(stack);
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK:
    case VEL_TEMPLATE_GUI_MODE_BLOCK: {
      if (t.segment == nullptr) return false;
      auto clone = vel_text_sheet_block_clone(*choice.block);
      if (!clone) return shown_failure(stack);
      vel_text_sheet_segment_add_block(*t.segment, std::move(clone));
      return true;
    }
    case VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW:
    case VEL_TEMPLATE_GUI_MODE_ROW: {
      if (t.block == nullptr) return false;
      auto clone = vel_text_sheet_row_clone(*choice.row);
      if (!clone) return shown_failure(stack);
      vel_text_sheet_block_add_row(*t.block, std::move(clone));
      return true;
    }
    case VEL_TEMPLATE_GUI_MODE_SEGMENT: {
      // The clone is made before the destination is checked; with a missing destination it is
      // dropped and false is returned.
      auto clone = vel_text_sheet_segment_clone(*choice.segment);
      if (!clone) return shown_failure(stack);
      if (t.file != nullptr) {
        if (t.text_sheet == nullptr) return false;
        vel_text_sheet_add_segment(*t.text_sheet, std::move(clone));
      } else {
        if (t.template_report_type == nullptr) return false;
        vel_template_report_type_add_segment(*t.template_report_type, std::move(clone));
      }
      return true;
    }
    case VEL_TEMPLATE_GUI_MODE_REPORT_TYPE:
      if (t.file != nullptr) {
        // A null return from vel_util_add_report_type_from_template counts as failure and is
        // shown.
        return vel_util_add_report_type_from_template(*t.file, *choice.report_type) != nullptr ||
               shown_failure(stack);
      } else {
        auto clone = vel_template_report_type_clone(*choice.report_type);
        if (!clone) return shown_failure(stack);
        vel_template_add_report_type(*t.templ, std::move(clone));
        return true;
      }
    default:
      return false;
  }
}

int run_choose_template(VelWindowStack* stack, VelWorkspace& workspace, const char* prompt,
                        const char* ok_label, const char* cancel_label, unsigned mode,
                        Target& target) {
  // A failed load is shown and 0 is returned without opening any window.
  std::unique_ptr<VelTemplateList> list = vel_template_list_load(workspace);
  if (!list) {
    shown_failure(stack);
    return 0;
  }
  std::vector<std::string> names;
  std::vector<std::string> paths;
  // names and paths are filled in the same order, so a row index picks both.
  for (const VelTemplateListEntry* entry : *list) {
    names.push_back(entry->ui_text);
    paths.push_back(entry->path);
  }
  const VelSettings* settings = workspace.settings.get();
  int result = 0;
  run_list_window(
      stack, "Choose template", prompt != nullptr ? prompt : "Select a template:", "Description",
      400, names, ok_label != nullptr ? ok_label : "OK",
      cancel_label != nullptr ? cancel_label : "Cancel", [&](int row) {
        const std::string& path = paths[row];
        // A template is read only when OK is pressed and is freed when this lambda returns, after
        // its content has been copied.
        std::unique_ptr<VelTemplate> templ = vel_template_io_read_from_file(path);
        if (!templ) {
          vel_error_append_utf8_printf("Error when loading template file:\n%s", path.c_str());
          return shown_failure(stack);
        }
        // False from copy_content (a cancel, nothing to choose, or an error already shown) keeps
        // the template window open so another template can be picked.
        if (!copy_content(stack, settings, target, *templ, path, mode)) return false;
        result = 1;
        return true;
      });
  // 1 only when content was copied; 0 after a cancel or a failed load.
  return result;
}

}  // namespace

int vel_template_gui_apply_template_to_object_file_with_custom_gui_text(
    VelWindowStack* window_stack, VelWorkspace& workspace, const char* prompt, const char* ok_label,
    const char* cancel_label, unsigned mode, VelObjectFile& object_file, VelTextSheet* text_sheet,
    VelTextSheetSegment* target_segment, VelTextSheetBlock* target_block) {
  Target target;
  target.workspace = &workspace;
  // Object file targets leave templ null, so copy_content uses the file's basic data and the
  // functions that add to a file.
  target.file = &object_file;
  target.text_sheet = text_sheet;
  target.segment = target_segment;
  target.block = target_block;
  return run_choose_template(window_stack, workspace, prompt, ok_label, cancel_label, mode, target);
}

int vel_template_gui_apply_template_to_object_file(VelWindowStack* window_stack,
                                                   VelWorkspace& workspace, unsigned mode,
                                                   VelObjectFile& object_file,
                                                   VelTextSheet* text_sheet,
                                                   VelTextSheetSegment* target_segment,
                                                   VelTextSheetBlock* target_block) {
  // Null texts make run_choose_template use its default prompt and labels.
  return vel_template_gui_apply_template_to_object_file_with_custom_gui_text(
      window_stack, workspace, nullptr, nullptr, nullptr, mode, object_file, text_sheet,
      target_segment, target_block);
}

int vel_template_gui_apply_template_to_template(VelWindowStack* window_stack,
                                                VelWorkspace& workspace, unsigned mode,
                                                VelTemplate& templ,
                                                VelTemplateReportType* template_report_type,
                                                VelTextSheetSegment* target_segment,
                                                VelTextSheetBlock* target_block) {
  // Whole-template mode needs an object file, so for a template it returns 0 without showing
  // anything.
  if (mode == VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE) return 0;
  Target target;
  target.workspace = &workspace;
  target.templ = &templ;
  target.template_report_type = template_report_type;
  target.segment = target_segment;
  target.block = target_block;
  return run_choose_template(window_stack, workspace, nullptr, nullptr, nullptr, mode, target);
}
