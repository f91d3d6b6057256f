// The codeset editor's window state and the decisions its buttons carry out,
// which tests run without the window.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "core/remark.h"
#include "managers/codesets/codesets_manager.h"
#include "managers/component_file.h"

namespace codesets_manager {

struct CodesetEditor {
  ManagerRecord* record = nullptr;   // borrowed
  std::string path;                  // UTF-8
  VelComponentFileState file_state;  // taken before reading
  std::unique_ptr<VelCodeset> codeset;
  // Display text and the remark (borrowed from the codeset).
  GtkListStore* list_store = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* name_editor = nullptr;
  GtkWidget* author_editor = nullptr;
  GtkWidget* version_entry = nullptr;
  GtkWidget* list_view = nullptr;
  GtkWidget* description_display = nullptr;
  GtkWidget* edit_button = nullptr;
  GtkWidget* delete_button = nullptr;
  int result = 0;
};

// "%s. %s": the code and its description in the first preferred language, UTF-8.
std::string remark_list_text(const VelSettings* settings, const VelRemark& remark);

// A multilingual field as its editor gave it: the text, or none with the
// editor's error text (a language given twice, say).
struct CodesetTextField {
  std::optional<VelLangstr> text;
  std::string error;
};

// The codeset editor's fields as the window reads them for "Save codeset".
struct CodesetForm {
  CodesetTextField name;
  CodesetTextField author;
  // ISO-8859-1, empty for none; none when the typed text does not convert.
  std::optional<std::string> version;
};

enum class CodesetSaveResult {
  saved,
  refused,      // a check failed and was shown; the codeset is as it was
  not_written,  // the user kept the file on disk, or writing failed and was shown
};

// "Save codeset": the checks in the window's order (at least one remark, a
// readable name that is not empty, a readable author, a version that
// converts), the form then taken into the codeset and the file written (a new
// one without replacing, a changed one after asking). Each failure is shown
// through the message runner.
CodesetSaveResult save_codeset(VelWindowStack* window_stack, const std::string& path,
                               VelComponentFileState& file_state, VelCodeset& codeset,
                               CodesetForm form);

}  // namespace codesets_manager
