/*
 * Looks up papers in a fixed table of four sizes, by index or by exact name, and gives each one's
 * name and its width and height for an orientation. Every index accessor goes through paper_at, so
 * an index outside the table yields null or 0 instead of reading past the array.
 */
#include "core/paper.h"

#include <cstring>

namespace {

const VelPrintoutPaper papers[] = {
    {"A3", false, 842, 1190},
    {"A4", true, 595, 842},
    {"Legal", false, 612, 1008},
    {"Letter", false, 612, 792},
};
constexpr int kPaperCount = sizeof(papers) / sizeof(papers[0]);

const VelPrintoutPaper* paper_at(int index) {
  return index >= 0 && index < kPaperCount ? &papers[index] : nullptr;
}

}  // namespace

int vel_printout_paper_get_count() {
  return kPaperCount;
}

int vel_printout_paper_get_default() {
  // The first entry flagged as default wins, A4 at index 1 here; 0 is returned only when no entry
  // carries the flag.
  for (int i = 0; i < kPaperCount; ++i)
    if (papers[i].is_default) return i;
  return 0;
}

int vel_printout_paper_get_for_name(const char* name) {
  if (name != nullptr)
    for (int i = 0; i < kPaperCount; ++i)
      if (std::strcmp(papers[i].name, name) == 0) return i;
  return vel_printout_paper_get_default();
}

const char* vel_printout_paper_get_name(int index) {
  const VelPrintoutPaper* p = paper_at(index);
  return p != nullptr ? p->name : nullptr;
}

int vel_printout_paper_get_width(int index, int orientation) {
  const VelPrintoutPaper* p = paper_at(index);
  if (p == nullptr) return 0;
  // For A4 in landscape this returns 842, the table's height, and the height accessor returns 595.
  return orientation == VEL_PAPER_ORIENTATION_LANDSCAPE ? p->height : p->width;
}

int vel_printout_paper_get_height(int index, int orientation) {
  const VelPrintoutPaper* p = paper_at(index);
  if (p == nullptr) return 0;
  return orientation == VEL_PAPER_ORIENTATION_LANDSCAPE ? p->width : p->height;
}

const char* vel_printout_paper_orientation_get_name(int orientation) {
  return orientation == VEL_PAPER_ORIENTATION_LANDSCAPE ? "Landscape" : "Portrait";
}
