// What a printout shows and how it is laid on paper, apart from the identifier
// and the layout: the values the print settings panel offers and the default
// printout settings keep. One record, so that the panel, the settings and the
// transformer cannot disagree on a value or its meaning.
#pragma once

#include <cstdint>

struct VelPrintoutOptions {
  // In the order of the transformer's parameters.
  bool show_report_type = true;
  bool show_page_numbers = true;
  bool show_comments_on_text_page = true;
  bool show_comments_on_view_pages = false;
  bool show_legend_on_text_page = false;
  bool show_legend_on_view_pages = true;
  // Codeset levels: 1 all codesets, 2 primary codeset only, 3 none.
  // Mark levels: 1 all views, 2 this view only, 3 none.
  uint32_t text_page_legend_codeset_filter_level = 2;
  uint32_t text_page_legend_mark_filter_level = 1;  // 1 or 3
  uint32_t view_page_legend_codeset_filter_level = 2;
  uint32_t view_page_legend_mark_filter_level = 1;
  // For the painter.
  int32_t paper_index = 0;   // into the paper table
  uint32_t orientation = 0;  // 0 portrait, 1 landscape

  bool operator==(const VelPrintoutOptions&) const = default;
};
