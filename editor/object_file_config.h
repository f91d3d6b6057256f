// "Configure object file" and the dialogs that change the object file's
// identity: its object ID and its inventory IDs. The choices the dialogs make
// are plain functions of the model, so every check runs headless through the
// message runner. GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "toolkit/window_stack.h"

// Runs the configuration window until the window manager closes it; each of
// its buttons applies its dialog's changes at once.
void object_file_gui_configure(EditorContext& context, ViewCanvas* canvas);
void object_file_gui_configure_window_run(EditorContext& context, ViewCanvas* canvas);

// Asks for a new object ID and applies it when it differs.
void object_file_gui_edit_object_id(EditorContext& context);
// The one-field dialog for an inventory ID; the new Latin-1 text, or none
// after Cancel. `text` is Latin-1, null for an empty field.
std::optional<std::string> object_file_gui_edit_inventory_id(EditorContext& context,
                                                             const char* text);
// "Enter object ID" or "Enter inventory ID" on the Latin-1 initial text.
std::optional<std::string> object_file_gui_id_window_run(EditorContext& context,
                                                         const std::string& initial_text,
                                                         bool is_inventory);
// "Edit inventory IDs"; OK replaces the file's inventory IDs.
void object_file_gui_edit_inventory_ids(EditorContext& context);
void object_file_gui_inventory_ids_window_run(EditorContext& context);

// What OK in the ID dialog takes from its field (as the spacifying entry reads
// it: none when it cannot be Latin-1): the ID, or none when the dialog stays
// open. An empty field is refused with "Missing ID in field.", and an object
// ID whose file names would not fit with the reason.
std::optional<std::string> id_window_accept(VelWindowStack* window_stack,
                                            const std::optional<std::string>& field_text,
                                            bool is_object_id);

// The inventory IDs dialog's list: Latin-1 IDs kept in the byte order of
// their text, an added or renamed one moved to its place. Both return the
// ID's new index, or -1 when another row already holds it (after telling the
// user).
std::vector<std::string> inventory_ids_sorted(const std::vector<std::string>& ids);
int inventory_id_list_add(VelWindowStack* window_stack, std::vector<std::string>& ids,
                          const std::string& id);
int inventory_id_list_rename(VelWindowStack* window_stack, std::vector<std::string>& ids, int index,
                             const std::string& id);
// OK: the file takes the list's IDs in its order and is marked modified,
// also when nothing changed.
void apply_inventory_ids(EditorContext& context, const std::vector<std::string>& ids);
