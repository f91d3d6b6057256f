/*
 * Rebuilds the model of files before version 19, whose marks are stored with the report in which
 * they first appear. read_legacy_marks reads each mark and holds its appearance aside, and
 * form_legacy_view_appearances then moves the held appearances into the report's view appearances,
 * after copying in the surviving look of the report before. Each copy is charged against a byte
 * budget. Legacy remark tags are merged into the report's remark list through report_codes_, which
 * index_report_codes fills for one report at a time. For versions before 21 the basic data and
 * active remark list come from the latest report, and for 18 and older the codeset translations
 * are merged.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/object_file_reader_private.h"
#include "core/remark_translation_merge.h"

namespace vel_object_file_reader_internal {

size_t langstr_bytes(const VelLangstr& text) {
  size_t n = 0;
  // A rough estimate: 64 bytes of overhead per translation plus its tag and text, so translations
  // "en"/"Crack" and "de"/"Riss" count 71 + 70 = 141.
  for (const VelLangstrTranslation& t : text.translations) n += t.tag.size() + t.text.size() + 64;
  return n;
}

// Before version 19 each tag stores its remarks in full; placing the tag
// brings them into the report's remark list.
bool Walk::read_legacy_remarktags(VelMarkAppearance* appearance, VelReport* report) {
  uint32_t n;
  // Each tag takes at least a 4-byte remark count plus its coordinates. Before version 12 that is
  // 12 bytes, so a count of 1000 needs 12000 bytes left.
  if (!read_count(n, 4 + xy_size())) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // Without an appearance the tag is still read through, so the offset stays where the building
    // walk would be.
    if (appearance == nullptr) {
      if (!read_remarks(nullptr, false) || !read_xy(nullptr, nullptr)) return false;
      continue;
    }
    VelRemarkList chosen;
    double x, y;
    if (!read_remarks(&chosen, false) || !read_xy(&x, &y)) return false;
    if (!place_legacy_remarktag(*report, *appearance, chosen, x, y)) return false;
  }
  return true;
}

bool Walk::charge(uint64_t bytes) {
  // Running over the budget is reported as out of memory rather than as a broken file. The budget
  // only shrinks during a walk.
  if (bytes > budget_) {
    vel_error_set_out_of_memory();
    return false;
  }
  budget_ -= bytes;
  return true;
}

void Walk::index_report_codes(const VelReport& report) {
  // Only the current report's remarks may be found, never those of the report read before.
  report_codes_.clear();
  // emplace keeps the first remark of a code; later duplicates are not indexed.
  for (VelRemark* remark : report.remark_list) report_codes_.emplace(remark->code, remark);
}

// What vel_remark_list_add_remarktag does, with the report's codes looked up
// through an index: legacy files can hold very many tags and remarks.
bool Walk::place_legacy_remarktag(VelReport& report, VelMarkAppearance& appearance,
                                  const VelRemarkList& chosen, double x, double y) {
  std::vector<const VelRemark*> picked;
  std::unique_ptr<VelRemarktag> tag = vel_remarktag_new_from_remarks(chosen, x, y, picked);
  if (!tag) return false;
  // Every picked remark is checked before any is merged, so a contradiction is found before the
  // report's list or descriptions change.
  for (const VelRemark* remark : picked) {
    auto known = report_codes_.find(remark->code);
    if (known == report_codes_.end()) continue;
    const VelLangstr& description = known->second->description;
    // For example, 600 translations already held plus 500 in the tag's remark make 1100, which
    // exceeds the limit.
    if (description.translations.size() + remark->description.translations.size() >
        kMaxMergedTranslations) {
      return broken();
    }
    // Descriptions that cannot be merged: the file contradicts itself.
    if (!vel_langstr_is_mergeable(description, remark->description)) return broken();
  }
  for (const VelRemark* remark : picked) {
    auto known = report_codes_.find(remark->code);
    if (known != report_codes_.end()) {
      vel_langstr_merge(known->second->description, remark->description);
      continue;
    }
    // The index holds one entry per distinct code, so this caps the codes the report's list can
    // gain.
    if (report_codes_.size() >= kMaxLegacyRemarks) return broken();
    std::unique_ptr<VelRemark> clone = vel_remark_clone(*remark);
    if (clone == nullptr) return false;
    VelRemark* added = vel_remark_list_add_remark_sorted(report.remark_list, std::move(clone));
    // Later tags with the same code now merge into this clone.
    report_codes_.emplace(added->code, added);
  }
  appearance.remark_tags.append(std::move(tag));
  return true;
}

// Marks of files before version 19 come with the report in which they first
// appear; each makes a mark of its view and an appearance held aside.
bool Walk::read_legacy_marks(TypeContext& t, VelReport* report,
                             std::vector<HeldMarkAppearance>& held) {
  uint32_t n;
  if (!read_count(n, 24)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // The record's length in the file, measured from here, sets what each later copy of its
    // appearance costs.
    const uint64_t start = in_.offset();
    uint32_t view_index, colour;
    int32_t erasing;
    if (!read_uint32(view_index) || !read_uint32(colour) || !read_int32(erasing)) return false;

    VelView* view = nullptr;
    std::unique_ptr<VelMark> mark;
    std::unique_ptr<VelMarkAppearance> appearance;
    // When passing over for the summary, nothing is made and the view index is not checked.
    if (report != nullptr) {
      if (view_index >= t.views.size()) return broken();
      view = t.views[view_index];
      mark = std::make_unique<VelMark>();
      appearance = std::make_unique<VelMarkAppearance>();
    }
    VelMark* m = mark.get();
    VelMarkAppearance* a = appearance.get();

    if (version_ >= 15) {
      int32_t number, shown;
      double x = 0.0, y = 0.0;
      if (!read_int32(number) || !read_int32(shown)) return false;
      if (!read_xy(a ? &x : nullptr, &y)) return false;
      if (!read_langstr(a ? &a->comment : nullptr)) return false;
      if (!read_langstr(m ? &m->removal_comment : nullptr)) return false;
      if (m != nullptr) {
        m->number = number;
        m->id_placed = a->id_shown = shown != 0;
        m->id_x = a->id_x = x;
        m->id_y = a->id_y = y;
      }
    } else if (m != nullptr) {
      // Before version 15 no number is stored, so marks are numbered in reading order from
      // next_item_number. The guard stops it from overflowing.
      if (file_->next_item_number == std::numeric_limits<int32_t>::max()) return broken();
      m->number = ++file_->next_item_number;
    }

    if (!read_figures(a) || !read_texttags(a) || !read_legacy_remarktags(a, report)) return false;
    if (version_ >= 13 && !read_symboltags(a)) return false;
    // A mark that is only passed over ends here.
    if (m == nullptr) continue;

    a->colour = colour;
    // The pointer returned by append keys the erasing position and record size of this mark.
    a->mark = view->marks.append(std::move(mark));
    erasing_position_[a->mark] = erasing;
    mark_bytes_[a->mark] = in_.offset() - start;
    // The report's view appearances do not exist yet, so the appearance waits until
    // form_legacy_view_appearances.
    held.push_back(HeldMarkAppearance{view, std::move(appearance)});
  }
  return true;
}

// The view appearances of a report before version 19: the look of the
// marks carried over from the report before, less those erased in this one,
// plus the marks that first appear here.
bool Walk::form_legacy_view_appearances(VelReport& report, int32_t position,
                                        std::vector<HeldMarkAppearance>& held) {
  // A mark erased in the report at this position is not carried into it.
  auto erased_here = [&](const VelMarkAppearance& ma) {
    auto found = erasing_position_.find(ma.mark);
    return found != erasing_position_.end() && found->second == position;
  };
  auto clone_into = [&](VelViewAppearance& target, const VelViewAppearance& source) {
    for (const VelMarkAppearance* ma : source.mark_appearances) {
      if (erased_here(*ma)) continue;
      auto bytes = mark_bytes_.find(ma->mark);
      // A mark whose record took 100 bytes is charged 256 + 400 = 656 bytes for each copy.
      if (!charge(256 + 4 * (bytes != mark_bytes_.end() ? bytes->second : 0))) return false;
      std::unique_ptr<VelMarkAppearance> clone = vel_mark_appearance_clone(*ma);
      if (clone == nullptr) return false;
      target.mark_appearances.append(std::move(clone));
    }
    return true;
  };

  const VelReport* previous = report.prev_record();
  // Up to version 17 a report has no view appearances of its own: each is made from the previous
  // report's. From 18 on, the report's own view appearances only receive the carried marks.
  if (version_ <= 17) {
    // The first report follows the working report, so there always is one.
    for (const VelViewAppearance* source : previous->view_appearances) {
      if (!charge(256 + 2 * (langstr_bytes(source->name) + langstr_bytes(source->comment)))) {
        return false;
      }
      std::unique_ptr<VelViewAppearance> va = vel_view_appearance_new(source->view);
      if (va == nullptr) return false;
      va->name = source->name;
      va->comment = source->comment;
      va->hide_name = source->hide_name;
      va->hide_legend = source->hide_legend;
      va->extra_copy_without_closeups = source->extra_copy_without_closeups;
      if (!clone_into(*va, *source)) return false;
      report.view_appearances.append(std::move(va));
    }
  } else if (previous != nullptr) {
    std::unordered_map<const VelView*, const VelViewAppearance*> before;
    for (const VelViewAppearance* va : previous->view_appearances) before.emplace(va->view, va);
    for (VelViewAppearance* va : report.view_appearances) {
      auto source = before.find(va->view);
      // A view that had no appearance in the report before gets no carried marks.
      if (source != before.end() && !clone_into(*va, *source->second)) return false;
    }
  }

  std::unordered_map<const VelView*, VelViewAppearance*> here;
  for (VelViewAppearance* va : report.view_appearances) here.emplace(va->view, va);
  for (HeldMarkAppearance& h : held) {
    auto target = here.find(h.view);
    // A held appearance whose view has no view appearance in this report means the file
    // contradicts itself.
    if (target == here.end()) return broken();
    target->second->mark_appearances.append(std::move(h.appearance));
  }
  // The held list is emptied so that the next report starts without leftovers.
  held.clear();
  return true;
}

// Before version 21 the file holds no basic data or active remark list: they
// come from the latest report, which gives them up while it is live.
bool Walk::derive_basic_data(TypeContext& t) {
  VelReport* latest = t.type->reports.last();
  // A type without reports leaves the basic data and the active remark list as they are.
  if (latest == nullptr) return true;
  const bool live = t.type->no_report_yet || t.type->ongoing;
  VelTextSheetSegment& leading = *latest->text_sheet->leading_segment;
  if (live) {
    // While the type is live, the blocks and remarks are moved out, leaving the latest report's
    // leading segment and remark list empty. Otherwise they are copied, and the report keeps its
    // own.
    while (VelTextSheetBlock* block = leading.blocks.first()) {
      file_->basic_data->blocks.append(VelList<VelTextSheetBlock>::remove(block));
    }
    while (VelRemark* remark = latest->remark_list.first()) {
      file_->active_remark_list.append(VelList<VelRemark>::remove(remark));
    }
    return true;
  }
  for (const VelTextSheetBlock* block : leading.blocks) {
    std::unique_ptr<VelTextSheetBlock> clone = vel_text_sheet_block_clone(*block);
    if (clone == nullptr) return false;
    file_->basic_data->blocks.append(std::move(clone));
  }
  return vel_remark_list_copy_remarks(file_->active_remark_list, latest->remark_list);
}

// Files of version 18 and older get the translations of their codesets.
bool Walk::merge_codeset_translations() {
  // The merged descriptions stay within reason, and so does the work.
  std::unordered_map<std::string_view, size_t> sizes;
  // The keys view the codes of the active list's remarks, so they stay valid while that list is
  // unchanged.
  for (const VelRemark* remark : file_->active_remark_list) {
    sizes.emplace(remark->code, remark->description.translations.size());
  }
  for (const VelCodeset* codeset : file_->codesets) {
    for (const VelRemark* remark : codeset->remarks) {
      auto found = sizes.find(remark->code);
      if (found == sizes.end()) continue;
      // Counts add up across codesets. For example, 400 active translations with 700 from codesets
      // make 1100, and the file is broken before any merging work is done.
      found->second += remark->description.translations.size();
      if (found->second > kMaxMergedTranslations) return broken();
    }
  }
  return vel_util_update_active_remark_list_with_codeset_translations(*file_, nullptr);
}

}  // namespace vel_object_file_reader_internal
