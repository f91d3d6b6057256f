// The printout document, the "contents" source and the korrin run.
#include "printing/legacy_printout_generator.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/display_list.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "core/xml.h"
#include "toolkit/gfx_mark.h"
#include "printing/korrin/korrin.h"
#include "printing/printout_model_private.h"

namespace {

// ---- the printout document ----

// Thrown out of the builder; the error text is already set.
struct DocumentFailure {};

// An element of the document; Latin-1 throughout. One with children is
// written over several lines, one without on a single line with its text.
struct Element {
  // The tag name, which is written unescaped, and the attributes, which are written in order. The
  // text is written only when the element has no children; write_element ignores it otherwise.
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<Element> children;

  // The returned reference stays valid only until this element's children grow again, so callers
  // finish with one child before adding its next sibling.
  Element& add(std::string child_name, std::string child_text = {}) {
    children.push_back(Element{std::move(child_name), {}, std::move(child_text), {}});
    return children.back();
  }
};

// Failure to convert throws DocumentFailure, which vel_legacy_printout_write_document catches and
// turns into no document.
std::string escape(std::string_view latin1) {
  std::optional<std::string> escaped = vel_xml_latin1_to_xml(latin1);
  if (!escaped) throw DocumentFailure{};
  return std::move(*escaped);
}

// Attribute values are escaped, while attribute names are written as they are.
void write_start_tag(std::string& out, const Element& element) {
  out += '<';
  out += element.name;
  for (const auto& [name, value] : element.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escape(value);
    out += '"';
  }
  out += '>';
}

// One space of indentation per level.
void write_element(std::string& out, const Element& element, int depth) {
  out.append(static_cast<size_t>(depth), ' ');
  write_start_tag(out, element);
  if (element.children.empty()) {
    out += escape(element.text);
  } else {
    out += '\n';
    for (const Element& child : element.children) write_element(out, child, depth + 1);
    out.append(static_cast<size_t>(depth), ' ');
  }
  out += "</" + element.name + ">\n";
}

// Where each legend candidate was used, worked out once for the document.
struct LegendCandidate {
  // The first remark met for this code; add_view reads its code and description.
  const VelRemark* remark = nullptr;
  bool in_reports = false;  // by a mark of the printed or an earlier report
  // Set from the object file's codeset remarks; add_view turns these two flags into codeset-level
  // 2, 1 or 0.
  bool in_primary_codeset = false;
  bool in_any_codeset = false;
};

// Keeps a reference to the parameters, which must outlive it. Inside build, prepare_legend must
// run before any add_view, because add_view reads candidates_ and shown_codes_.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(const VelLegacyPrintoutGeneratorParams& params) : p_(params) {}

  Element build();

 private:
  // The preferred translation; empty for an empty text.
  std::string preferred(const VelLangstr& text) const {
    return vel_util_get_langstr_string(p_.settings, text);
  }

  void add_blocks(Element& parent, const VelTextSheetSegment* segment);
  void add_text_sheet(Element& root);
  std::unique_ptr<VelMarkDisplayList> marks_of(const VelViewAppearance& appearance) const;
  void prepare_legend();
  void add_view(Element& root, size_t index, int id);

  const VelLegacyPrintoutGeneratorParams& p_;
  std::unique_ptr<VelRemarkList> report_remarks_;
  std::vector<LegendCandidate> candidates_;  // in remark-code order
  // The codes the displayed marks of each chosen view appearance use.
  std::map<const VelViewAppearance*, std::set<std::string>> shown_codes_;
};

// Lists the marks shown for the view in the printed report under the display options. It needs a
// non-null report and report type, which build checks before the first call, and it throws on
// failure.
std::unique_ptr<VelMarkDisplayList> DocumentBuilder::marks_of(
    const VelViewAppearance& appearance) const {
  std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
  if (!list || !vel_mark_display_list_populate(*list, *p_.report_type, *appearance.view, *p_.report,
                                               p_.display, 0)) {
    throw DocumentFailure{};
  }
  return list;
}

// A null segment adds nothing.
void DocumentBuilder::add_blocks(Element& parent, const VelTextSheetSegment* segment) {
  if (segment == nullptr) return;
  for (const VelTextSheetBlock* block : segment->blocks) {
    Element& block_element = parent.add("block");
    block_element.add("header", preferred(block->header));
    for (const VelTextSheetRow* row : block->rows) {
      Element& row_element = block_element.add("row");
      row_element.add("header", preferred(row->header));
      // Consecutive checkboxes share one "fields"; every text field with a
      // text has its own.
      Element* checkbox_run = nullptr;
      for (const VelTextSheetField* field : row->fields) {
        std::string text = preferred(field->text);
        // For example, the fields "checkbox A, checkbox B, text x, checkbox C" give one "fields"
        // holding A and B, one holding the textfield x, and one holding C. A text field with empty
        // text ends the checkbox run but adds nothing.
        if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
          if (checkbox_run == nullptr) checkbox_run = &row_element.add("fields");
          Element& checkbox = checkbox_run->add("checkbox", std::move(text));
          checkbox.attributes.emplace_back("selected", field->selected ? "true" : "false");
          continue;
        }
        checkbox_run = nullptr;
        if (text.empty()) continue;
        row_element.add("fields").add("textfield", std::move(text));
      }
    }
  }
}

// With a report, the sheet holds that report's basic data segment in "details", followed by one
// "segment" per segment of the report's own text sheet.
void DocumentBuilder::add_text_sheet(Element& root) {
  Element& sheet = root.add("text-sheet");
  Element& details = sheet.add("details");
  if (p_.report == nullptr) {
    // Nothing printed yet: the object's own basic data.
    add_blocks(details, p_.object_file->basic_data.get());
    return;
  }
  add_blocks(details, vel_object_file_get_basic_data_segment_for_report(
                          *p_.object_file, *p_.report_type, *p_.report));
  for (const VelTextSheetSegment* segment : p_.report->text_sheet->segments) {
    Element& segment_element = sheet.add("segment");
    segment_element.add("header", preferred(segment->header));
    add_blocks(segment_element, segment);
  }
}

// Collects every remark code the legend may show, merged by code in by_code. First come the codes
// used by marks of the type's reports, up to and including the printed one. Next come the codes of
// the marks displayed in each distinct chosen view, also recorded per view. Last come the codeset
// remarks.
void DocumentBuilder::prepare_legend() {
  report_remarks_ = vel_object_file_get_remark_list_for_report(*p_.object_file, *p_.report_type,
                                                               *p_.report, true);
  if (!report_remarks_) throw DocumentFailure{};
  // The first remark met for a code stays.
  std::map<std::string, LegendCandidate> by_code;
  for (const VelReport* report : p_.report_type->reports) {
    for (const VelViewAppearance* view : report->view_appearances) {
      for (const VelMarkAppearance* mark : view->mark_appearances) {
        vel_printout_for_each_mark_remark(*report_remarks_, *mark, [&](const VelRemark& remark) {
          LegendCandidate& candidate = by_code[remark.code];
          if (candidate.remark == nullptr) candidate.remark = &remark;
          candidate.in_reports = true;
        });
      }
    }
    // Reports after the printed one are not counted. For example, when printing R2 of R1, R2 and
    // R3, R3's codes enter only through the codesets.
    if (report == p_.report) break;
  }
  for (const VelViewAppearance* view : p_.views) {
    // An appearance chosen both whole and as closeups is processed only once.
    if (shown_codes_.count(view) != 0) continue;
    std::set<std::string>& codes = shown_codes_[view];
    std::unique_ptr<VelMarkDisplayList> marks = marks_of(*view);
    for (const VelMarkDisplayListItem* item : marks->items) {
      vel_printout_for_each_mark_remark(*report_remarks_, *item->mark_appearance,
                                        [&](const VelRemark& remark) {
                                          LegendCandidate& candidate = by_code[remark.code];
                                          if (candidate.remark == nullptr)
                                            candidate.remark = &remark;
                                          candidate.in_reports = true;
                                          codes.insert(remark.code);
                                        });
    }
  }
  vel_printout_for_each_codeset_remark(*p_.object_file, [&](const VelRemark& remark, bool primary) {
    LegendCandidate& candidate = by_code[remark.code];
    if (candidate.remark == nullptr) candidate.remark = &remark;
    candidate.in_any_codeset = true;
    if (primary) candidate.in_primary_codeset = true;
  });
  // The map gives byte order; the stable sort then orders by vel_remark_code_compare and keeps
  // byte order among codes that compare equal.
  for (const auto& entry : by_code) candidates_.push_back(entry.second);
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const LegendCandidate& a, const LegendCandidate& b) {
                     return vel_remark_code_compare(a.remark->code, b.remark->code) < 0;
                   });
}

// The index points into both views and closeups, and closeups may be shorter, in which case the
// row is the whole view. The id is the image id that build chose for this copy.
void DocumentBuilder::add_view(Element& root, size_t index, int id) {
  VelViewAppearance& appearance = *p_.views[index];
  const VelCloseup* closeup = index < p_.closeups.size() ? p_.closeups[index] : nullptr;
  const VelObjectFile& file = *p_.object_file;
  Element& view = root.add("view");
  if (!appearance.hide_name) view.add("view-name", preferred(appearance.name));
  if (closeup != nullptr) {
    view.add("closeup-id",
             vel_object_file_get_item_id_string(file, static_cast<int32_t>(closeup->number)));
  }
  std::string description = preferred(closeup != nullptr ? closeup->comment : appearance.comment);
  if (!description.empty()) view.add("description", std::move(description));

  if (!appearance.hide_legend) {
    Element& legend = view.add("legend");
    // Rows for closeups of the same appearance share this set, so they count as "this view".
    const std::set<std::string>& this_view = shown_codes_[&appearance];
    for (const LegendCandidate& candidate : candidates_) {
      const std::string& code = candidate.remark->code;
      // The presence level is 3 when the code is shown in this view, 2 when it is shown in another
      // chosen view, 1 when it is only used in reports up to the printed one, and 0 when it comes
      // only from a codeset. For example, a code shown in another view and in the primary codeset
      // gets presence 2 and codeset 2.
      int presence = 0;
      if (this_view.count(code) != 0) {
        presence = 3;
      } else if (std::any_of(shown_codes_.begin(), shown_codes_.end(), [&](const auto& other) {
                   return other.first != &appearance && other.second.count(code) != 0;
                 })) {
        presence = 2;
      } else if (candidate.in_reports) {
        presence = 1;
      }
      const int codeset = candidate.in_primary_codeset ? 2 : candidate.in_any_codeset ? 1 : 0;
      Element& remark = legend.add("remark");
      remark.attributes.emplace_back("presence-level", std::to_string(presence));
      remark.attributes.emplace_back("codeset-level", std::to_string(codeset));
      remark.add("code", code);
      remark.add("description", preferred(candidate.remark->description));
    }
  }

  Element& image = view.add("view-image");
  image.add("view-image-id", std::to_string(id));
  // A closeup uses its own size; a whole view uses the view's size.
  const int width = closeup != nullptr ? closeup->width : vel_view_get_width(*appearance.view);
  const int height = closeup != nullptr ? closeup->height : vel_view_get_height(*appearance.view);
  image.add("view-image-width", std::to_string(width));
  image.add("view-image-height", std::to_string(height));

  Element& details = view.add("mark-details");
  std::unique_ptr<VelMarkDisplayList> marks = marks_of(appearance);
  // With erased marks shown, the marks are sorted by id; otherwise they keep the display list's
  // order.
  if (p_.display.show_erased_marks) vel_mark_display_list_sort_by_id(*marks);
  for (const VelMarkDisplayListItem* item : marks->items) {
    const VelMarkAppearance& mark_appearance = *item->mark_appearance;
    const VelMark& mark = *mark_appearance.mark;
    // The label drawn: an erased mark shows its own.
    const bool label_shown = item->inherited ? mark.id_placed : mark_appearance.id_shown;
    // Marks whose label is not drawn are left out of the details.
    if (!label_shown) continue;
    Element& element = details.add("mark");
    element.add("id", vel_object_file_get_item_id_string(file, mark.number));
    std::string comment = preferred(mark_appearance.comment);
    if (!comment.empty()) element.add("description", std::move(comment));
    if (item->inherited) {
      std::string removal = preferred(mark.removal_comment);
      if (!removal.empty()) element.add("removal-comment", std::move(removal));
    }
  }
}

// The root gets the layout's document language and the paper id as attributes when these exist. It
// also always gets the object id and report-type elements.
Element DocumentBuilder::build() {
  Element root{"printout", {}, {}, {}};
  if (p_.layout != nullptr) {
    std::optional<std::string> language =
        vel_legacy_printout_get_document_language(p_.settings, *p_.layout);
    if (language) root.attributes.emplace_back("language", *language);
  }
  if (p_.paper_id) root.attributes.emplace_back("paper-id", *p_.paper_id);
  root.add("object-id", p_.object_file->object_id);
  root.add("report-type", p_.report_type != nullptr ? preferred(p_.report_type->name) : "");
  if (p_.include_text_sheet) add_text_sheet(root);
  // Without a report or a report type there is no legend and no view, even when views were chosen;
  // the text sheet can still be included.
  if (p_.report == nullptr || p_.report_type == nullptr) return root;
  prepare_legend();
  for (size_t i = 0; i < p_.views.size(); ++i) {
    const VelViewAppearance& appearance = *p_.views[i];
    const bool whole = i >= p_.closeups.size() || p_.closeups[i] == nullptr;
    // Each chosen row i owns two image ids: 2i for the optional extra copy without closeups, and
    // 2i+1 for the row as chosen. For example, row 3 gives ids 6 and 7.
    const int id = static_cast<int>(2 * i);
    // The extra copy is added only for a whole-view row whose appearance asks for it, has
    // closeups, and is printed with closeups shown.
    if (whole && appearance.extra_copy_without_closeups && !appearance.closeups.empty() &&
        !p_.display.hide_closeups) {
      add_view(root, i, id);
    }
    add_view(root, i, id + 1);
  }
  return root;
}

// Sets the error text and returns false at the first problem found. The layout is checked
// separately by run, since the document itself does not need one.
bool check_params(const VelLegacyPrintoutGeneratorParams& params) {
  if (params.object_file == nullptr) {
    vel_error_set("No object file to print.");
    return false;
  }
  if (params.report != nullptr && params.report_type == nullptr) {
    vel_error_set("No report type for the report to print.");
    return false;
  }
  // This bound keeps 2i+1, the largest image id build makes, within int.
  if (params.views.size() > static_cast<size_t>(INT32_MAX / 2 - 1)) {
    vel_error_set("Too many views to print.");
    return false;
  }
  for (const VelViewAppearance* view : params.views) {
    if (view == nullptr || view->view == nullptr) {
      vel_error_set("No view to print.");
      return false;
    }
  }
  return true;
}

// ---- the korrin run ----

// korrin's texts are Latin-1 and ours UTF-8; what does not fit becomes '?'.
std::string utf8_to_latin1_lossy(const std::string& utf8) {
  std::string out;
  const char* p = utf8.c_str();
  const char* end = p + utf8.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += '?';
      ++p;
      continue;
    }
    out += c < 0x100 ? static_cast<char>(c) : '?';
    p = g_utf8_next_char(p);
  }
  return out;
}

// The sentence, a line feed and korrin's text ("%s" in the messages).
void fail_with_korrin_text(const char* sentence) {
  vel_error_set(std::string(sentence) + "\n" + vel_convert_latin1_to_utf8(korrin_get_error()));
}

// For example, "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission texts the user can act on; other failures keep the file
// layer's text.
void fail_with_file_errno(int errno_value, const char* sentence) {
  // EACCES and EPERM get a fixed message. Every other errno gets the system text with the sentence
  // appended.
  if (errno_value == EACCES || errno_value == EPERM) {
    vel_error_set("Access to the file was denied. Perhaps it is in use by some other application?");
    return;
  }
  vel_error_set_from_errno_value(errno_value);
  vel_error_append(sentence);
}

// The temporary file the destination writes, hidden beside the output and
// named like the safe writer's, so that no listing takes it for a document.
// Removed again unless it was renamed over the output.
class TemporaryOutput {
 public:
  // path_ is empty when reserve never succeeded or after a successful commit, so only a leftover
  // temporary file is removed.
  ~TemporaryOutput() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  // Reserves a fresh name in the output's folder (file-system paths).
  bool reserve(const std::string& output_path) {
    output_path_ = output_path;
    const std::string folder = folder_of(output_path);
    const size_t slash = output_path.rfind('/');
    // The output's own file name; a path ending in '/' has none and is refused as a folder.
    std::string base = slash == std::string::npos ? output_path : output_path.substr(slash + 1);
    if (base.empty()) {
      fail_with_file_errno(EISDIR, "Cannot create file.");
      return false;
    }
    // Leave room for the marker and the random letters in a 255-byte name.
    base.resize(std::min<size_t>(base.size(), 240));
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Up to 100 names are tried. O_EXCL makes an existing name fail with EEXIST, which moves on to
    // the next try; O_NOFOLLOW refuses a symbolic link at the name; any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "." + base + ".tmp-";
      for (int i = 0; i < 6; ++i) {
        name += alphabet[g_random_int_range(0, static_cast<gint32>(sizeof alphabet - 1))];
      }
      std::string candidate = folder == "/" ? "/" + name : folder + "/" + name;
      // Mode 0600 lasts until commit copies the old output's mode. A new output keeps 0600.
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        // Only the name is reserved here; the destination opens the file again by its path.
        close(fd);
        path_ = std::move(candidate);
        return true;
      }
      if (errno != EEXIST) {
        fail_with_file_errno(errno, "Cannot create file.");
        return false;
      }
    }
    fail_with_file_errno(EEXIST, "Cannot create file.");
    return false;
  }

  const std::string& path() const { return path_; }

  // Syncs the written file, gives it the old output's permissions and
  // renames it over the output.
  bool commit() {
    // An existing output that is a directory is refused before anything is touched. Only a regular
    // old output lends its permission bits.
    struct stat old_info {};
    const bool has_old = stat(output_path_.c_str(), &old_info) == 0;
    if (has_old && S_ISDIR(old_info.st_mode)) {
      fail_with_file_errno(EISDIR, "Cannot rename file/folder.");
      return false;
    }
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      // An archive without entries is never written.
      vel_error_set("The layout wrote nothing into the document.");
      return false;
    }
    if (fd < 0) {
      fail_with_file_errno(errno, "Cannot write file.");
      return false;
    }
    if ((has_old && S_ISREG(old_info.st_mode) && fchmod(fd, old_info.st_mode & 07777) != 0) ||
        fsync(fd) != 0) {
      // errno is saved before close can change it.
      int e = errno;
      close(fd);
      fail_with_file_errno(e, "Cannot write file.");
      return false;
    }
    if (close(fd) != 0) {
      fail_with_file_errno(errno, "Cannot write file.");
      return false;
    }
    if (rename(path_.c_str(), output_path_.c_str()) != 0) {
      fail_with_file_errno(errno, "Cannot rename file/folder.");
      return false;
    }
    // Cleared so that the destructor does not unlink what is now the output.
    path_.clear();
    // The rename is durable once the folder is synced; a folder that cannot
    // be synced does not undo it.
    int folder_fd = open(folder_of(output_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
      fsync(folder_fd);
      close(folder_fd);
    }
    return true;
  }

 private:
  std::string output_path_;
  std::string path_;
};

// Everything a run opens, finished in reverse order whatever happens.
struct Run {
  // The destructor finishes the destination, then the layout source, then the session, which is
  // the reverse of the order in which run creates them.
  korrin_session session{};
  korrin_source contents;
  korrin_source* layout = nullptr;
  korrin_destination* result = nullptr;

  Run() { korrin_session_init(&session); }
  ~Run() {
    korrin_destination_finish(result);
    korrin_source_finish(layout);
    korrin_session_finish(&session);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// Order of steps: check the parameters and layout, convert both paths, add the "contents" and
// "layout" sources, reserve the temporary file, add the "result" destination, run the layout's
// start commands, finish the destination explicitly to learn whether it wrote, and commit.
bool run(const std::string& output_path_utf8, const VelLegacyPrintoutGeneratorParams& params,
         const VelProgress& progress) {
  if (!check_params(params)) return false;
  if (params.layout == nullptr) {
    vel_error_set("No layout to print with.");
    return false;
  }
  // A failed conversion returns false with no error text added here.
  std::optional<std::string> output_path = vel_fs_utils_convert_utf8_to_glibfsenc(output_path_utf8);
  if (!output_path) return false;
  std::optional<std::string> layout_path =
      vel_fs_utils_convert_utf8_to_glibfsenc(params.layout->path);
  if (!layout_path) return false;

  korrin_clear_error();
  // Declared first so that it goes last: finishing a destination that a
  // failure left behind still writes its file, which must then go too.
  TemporaryOutput temporary;
  Run r;
  // The session's keep_going forwards to the caller's progress with zero counts; without progress,
  // the session's default is left in place.
  if (progress) r.session.keep_going = [&progress] { return progress(0, 0); };
  // The source's data field is non-const, but the callback below only reads the parameters through
  // a const reference.
  r.contents.data = const_cast<VelLegacyPrintoutGeneratorParams*>(&params);
  // Produces each entry the layout asks for from "contents", such as the printout document or a
  // view image.
  r.contents.copy_to_file = [](korrin_source* self, FILE* file, const std::string& name) {
    const auto& p = *static_cast<const VelLegacyPrintoutGeneratorParams*>(self->data);
    if (vel_legacy_printout_copy_entry_to_file(p, name, file)) return true;
    // The error text is passed as a "%s" argument so that a '%' in it is not read as a format; it
    // is converted to Latin-1 first.
    korrin_set_error("%s\n", utf8_to_latin1_lossy(vel_error_get()).c_str());
    return false;
  };
  if (!korrin_session_add_source(&r.session, &r.contents, "contents")) {
    fail_with_korrin_text("Couldn't add internal session source.");
    return false;
  }
  r.layout = korrin_zip_source_create(*layout_path);
  if (r.layout == nullptr) {
    fail_with_korrin_text("Couldn't open layout file.");
    return false;
  }
  if (!korrin_session_add_source(&r.session, r.layout, "layout")) {
    fail_with_korrin_text("Couldn't add layout source.");
    return false;
  }

  if (!temporary.reserve(*output_path)) return false;
  r.result = korrin_zip_destination_create(temporary.path());
  if (r.result == nullptr) {
    fail_with_korrin_text("Couldn't open destination file.");
    return false;
  }
  if (!korrin_session_add_destination(&r.session, r.result, "result")) {
    fail_with_korrin_text("Couldn't add destination.");
    return false;
  }
  if (!korrin_run(&r.session, params.layout->start_commands)) {
    fail_with_korrin_text("Layout failure.");
    return false;
  }
  // std::exchange nulls r.result so that Run's destructor does not finish the destination a second
  // time.
  const bool written = korrin_destination_finish(std::exchange(r.result, nullptr));
  if (!written) {
    fail_with_korrin_text("Couldn't write destination file.");
    return false;
  }
  return temporary.commit();
}

}  // namespace

// For example, with preferred languages "de" and layout languages "en" and "de-CH", there is no
// exact match for "de", so the prefix "de-" selects "de-CH". Tags shorter than two characters only
// match exactly. With no match, the layout's first language is used; with no languages, no
// attribute is written.
std::optional<std::string> vel_legacy_printout_get_document_language(
    const VelSettings* settings, const VelLegacyLayoutSummary& layout) {
  if (layout.languages.empty()) return std::nullopt;
  if (settings != nullptr) {
    for (const VelSettingsLanguage* preferred : settings->preferred_languages) {
      const std::string& tag = preferred->tag;
      for (const VelLegacyLayoutLanguage* language : layout.languages) {
        if (language->tag == tag) return language->tag;
      }
      if (tag.size() < 2) continue;
      for (const VelLegacyLayoutLanguage* language : layout.languages) {
        if (language->tag.size() > tag.size() && language->tag.compare(0, tag.size(), tag) == 0 &&
            language->tag[tag.size()] == '-') {
          return language->tag;
        }
      }
    }
  }
  return layout.languages.first()->tag;
}

// The declaration states ISO-8859-1 because every element text is Latin-1. The root is written by
// hand: its start tag, its children at depth 1, and a closing tag after a blank line, so the
// root's own text is never written.
std::optional<std::string> vel_legacy_printout_write_document(
    const VelLegacyPrintoutGeneratorParams& params) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    if (!check_params(params)) return std::nullopt;
    try {
      Element root = DocumentBuilder(params).build();
      std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n";
      write_start_tag(out, root);
      out += '\n';
      for (const Element& child : root.children) write_element(out, child, 1);
      out += "\n</printout>\n";
      return out;
    } catch (const DocumentFailure&) {
      return std::nullopt;
    }
  });
}

// The layout asks for entries by name. The document name yields the XML; any other name must parse
// as a view image name, and that image is drawn and written as PNG. A name that does not parse
// fails.
bool vel_legacy_printout_copy_entry_to_file(const VelLegacyPrintoutGeneratorParams& params,
                                            const std::string& entry_name, FILE* file) {
  return vel_error_guard([&] {
    if (entry_name == VEL_LEGACY_PRINTOUT_DOCUMENT_NAME) {
      std::optional<std::string> document = vel_legacy_printout_write_document(params);
      if (!document) return false;
      // A short write counts as a failure, and the errno text is reported with the sentence
      // appended.
      if (std::fwrite(document->data(), 1, document->size(), file) != document->size()) {
        vel_error_set_from_errno();
        vel_error_append("Couldn't write the printout document.");
        return false;
      }
      return true;
    }
    std::optional<VelLegacyViewImageName> name =
        vel_legacy_printout_parse_view_image_name(entry_name);
    if (!name) return false;
    VelCairoSurfacePtr image = vel_legacy_printout_draw_view_image(params, *name);
    if (!image) return false;
    return vel_gfx_write_image_to_png_file(file, image.get());
  });
}

// Public entry point; the work itself is done by run.
bool vel_legacy_printout_generator_run(const std::string& output_path_utf8,
                                       const VelLegacyPrintoutGeneratorParams& params,
                                       const VelProgress& progress) {
  return vel_error_guard([&] { return run(output_path_utf8, params, progress); });
}
