// The fixed table of paper sizes that printouts and settings name papers by.
#pragma once

// Sizes are in points; landscape swaps width and height.
enum VelPaperOrientation {
  VEL_PAPER_ORIENTATION_PORTRAIT = 0,
  VEL_PAPER_ORIENTATION_LANDSCAPE = 1,
};

struct VelPrintoutPaper {
  const char* name;
  bool is_default;
  int width;
  int height;
};

int vel_printout_paper_get_count();
int vel_printout_paper_get_default();
// The index of the paper with exactly this name, else the default.
int vel_printout_paper_get_for_name(const char* name);
// Null for an index outside the table.
const char* vel_printout_paper_get_name(int index);
// 0 for an index outside the table.
int vel_printout_paper_get_width(int index, int orientation);
int vel_printout_paper_get_height(int index, int orientation);
// "Landscape" for 1, "Portrait" for any other value.
const char* vel_printout_paper_orientation_get_name(int orientation);
