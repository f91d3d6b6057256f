// Reading a tree model's rows, for the headless tests and the GUI driver alike:
// a model needs no display.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The texts of one string column of the model, row by row; a row without
// one reads `none`.
inline std::vector<std::string> vel_gui_test_column_texts(GtkTreeModel* model, int column,
                                                          const std::string& none = {}) {
  std::vector<std::string> texts;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    texts.push_back(text != nullptr ? text : none);
    g_free(text);
  }
  return texts;
}
