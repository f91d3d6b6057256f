/*
 * Turns an object file's summary into named rows of UTF-8 values and shows them in a window.
 * object_file_details_rows decides which rows appear; the window puts each name in column 0 and
 * its values below each other in column 1.
 */
#include "organiser/object_file_details_window.h"

#include "core/encoding.h"
#include "core/interface_text.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

constexpr int kValueMostChars = 60;

}  // namespace

std::vector<ObjectFileDetailsRow> object_file_details_rows(const VelSettings* settings,
                                                           const std::string& object_id,
                                                           const VelObjectFileSummary& summary) {
  std::vector<ObjectFileDetailsRow> rows;
  // When the IDs differ, both are shown. For example, a file name "A1" with contents "A2" gives
  // two rows; matching IDs give a single "Object ID:" row.
  if (summary.object_id != object_id) {
    rows.push_back({"ID in file name:", {vel_convert_latin1_to_utf8(object_id)}});
    rows.push_back(
        {"ID in object file contents:", {vel_convert_latin1_to_utf8(summary.object_id)}});
  } else {
    rows.push_back({"Object ID:", {vel_convert_latin1_to_utf8(object_id)}});
  }
  // The report and inventory rows appear only when there is something to show, one value per
  // inventory ID.
  if (summary.latest_report != nullptr) {
    rows.push_back(
        {"Latest report:", {vel_util_get_report_string(settings, *summary.latest_report)}});
  }
  if (!summary.inventory_ids.empty()) {
    ObjectFileDetailsRow row{"Inventory IDs:", {}};
    for (const std::string& id : summary.inventory_ids)
      row.values.push_back(vel_convert_latin1_to_utf8(id));
    rows.push_back(std::move(row));
  }
  return rows;
}

void run_object_file_details_window(VelWindowStack* window_stack, const VelSettings* settings,
                                    const std::string& object_id,
                                    const VelObjectFileSummary& summary) {
  const std::vector<ObjectFileDetailsRow> rows =
      object_file_details_rows(settings, object_id, summary);
  GtkWidget* window = vel_gui_create_window("Object file details");
  GtkWidget* grid = vel_gui_create_grid(true);
  vel_gui_set_default_surrounding_margin(grid);
  gtk_container_add(GTK_CONTAINER(window), grid);
  // Grid rows are counted per value, not per named row. A name sits beside its first value, so
  // three inventory IDs take three grid rows. Every row built above has at least one value, which
  // keeps the names from overlapping.
  int top = 0;
  for (const ObjectFileDetailsRow& row : rows) {
    gtk_grid_attach(GTK_GRID(grid), vel_gui_create_label(row.name.c_str(), 0.0f, 0.0f), 0, top, 1,
                    1);
    for (const std::string& value : row.values) {
      GtkWidget* label = vel_gui_create_label(value.c_str(), 0.0f, 0.0f);
      // An ID may be 240 characters: it wraps rather than widen the window.
      vel_gui_wrap_label_anywhere(label, kValueMostChars);
      gtk_grid_attach(GTK_GRID(grid), label, 1, top, 1, 1);
      ++top;
    }
  }
  // No buttons: closed by its close button or Escape.
  vel_gui_close_on_escape(window);
  vel_window_stack_run_window(window_stack, window, false, nullptr, nullptr, nullptr);
}
