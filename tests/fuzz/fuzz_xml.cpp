// The XML access. Every attribute and text of the input goes through the
// getters, which must agree with each other; what they read, the builders
// and the writer put into a new document whose file reads back to the same
// values, and the hand-written ISO-8859-1 form reads back the same too. The
// input document itself, written, either fails with a reason or parses again.
#include <libxml/tree.h>

#include <cfloat>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/xml.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Texts the getters read, to be written and read again.
struct Read {
  // Every attribute value without a namespace, as the UTF-8 getter read it; these become the
  // attributes written back by check_written_back.
  std::vector<std::string> attribute_utf8;
  // Only the values the ISO-8859-1 getter also read, which check_hand_written writes by hand.
  std::vector<std::string> attribute_latin1;
  // Text content of each element for which the UTF-8 text getter returned a value.
  std::vector<std::string> text_utf8;
};

// The UTF-8 getter must succeed for any attribute that is present, while the ASCII and ISO-8859-1
// getters may refuse; when either one does answer, its value must equal the UTF-8 one, the
// ISO-8859-1 value after conversion.
void check_attribute(xmlNode* element, const char* name, Read& read) {
  std::optional<std::string> utf8;
  std::optional<std::string> ascii;
  std::optional<std::string> latin1;
  const bool utf8_ok = vel_xml_get_attribute_value_as_utf8(utf8, element, name);
  const bool ascii_ok = vel_xml_get_attribute_value_as_ascii(ascii, element, name);
  const bool latin1_ok = vel_xml_get_attribute_value_as_latin1(latin1, element, name);
  vel_fuzz::check(utf8_ok && utf8.has_value(), "present attribute not read as UTF-8");
  if (ascii_ok && ascii) vel_fuzz::check(*ascii == *utf8, "ASCII and UTF-8 values differ");
  if (latin1_ok && latin1) {
    vel_fuzz::check(vel_convert_latin1_to_utf8(*latin1) == *utf8,
                    "ISO-8859-1 and UTF-8 values differ");
    read.attribute_latin1.push_back(*latin1);
  }
  read.attribute_utf8.push_back(*utf8);

  // A value the strict getter reads, the lenient ones read the same.
  bool flag = false;
  if (vel_xml_get_required_attribute_value_as_boolean(flag, element, name)) {
    // lenient starts opposite to flag and the fallback is !flag as well, so the lenient getter
    // must really read the attribute to match; e.g. flag true starts lenient false with fallback
    // false.
    bool lenient = !flag;
    vel_fuzz::check(
        vel_xml_get_attribute_value_as_boolean_with_fallback(lenient, element, name, !flag) &&
            lenient == flag,
        "boolean getters disagree");
  }
  int number = 0;
  if (vel_xml_get_required_attribute_value_as_int(number, element, name)) {
    int ranged = 0;
    vel_fuzz::check(vel_xml_get_required_attribute_value_as_int_in_range(ranged, element, name,
                                                                         INT_MIN, INT_MAX) &&
                        ranged == number,
                    "int getters disagree");
    // number + 1 would overflow at INT_MAX. Otherwise a range that starts just above the value
    // must refuse it, e.g. 7 against [8, INT_MAX].
    if (number < INT_MAX) {
      vel_fuzz::check(!vel_xml_get_required_attribute_value_as_int_in_range(ranged, element, name,
                                                                            number + 1, INT_MAX),
                      "int below the range accepted");
    }
  }
  double real = 0;
  // The range spans all finite doubles; the fallback getter with the same range must succeed and
  // give the same value.
  if (vel_xml_get_required_attribute_value_as_double_in_range(real, element, name, -DBL_MAX,
                                                              DBL_MAX)) {
    double lenient = 0;
    vel_fuzz::check(vel_xml_get_attribute_value_as_double_in_range_with_fallback(
                        lenient, element, name, -DBL_MAX, DBL_MAX, 0.5) &&
                        lenient == real,
                    "double getters disagree");
  }
  // Refused reads above may set an error; clearing it makes a later check_failure_has_reason see
  // only an error set by the call it follows.
  vel_error_clear();
}

// Depth-first over siblings and their children. budget is shared by reference across the recursion
// and drops once per sibling visited, non-elements included, since continue still runs --budget;
// this caps the whole walk, not each level.
void walk(xmlDoc* document, xmlNode* node, Read& read, int& budget) {
  for (xmlNode* n = node; n != nullptr && budget > 0; n = n->next, --budget) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
      // Only bare-named attributes are checked, since the getters are given a name alone.
      if (a->ns == nullptr) check_attribute(n, reinterpret_cast<const char*>(a->name), read);
    }
    std::optional<std::string> text = vel_xml_get_text_content_as_utf8(document, n);
    if (text) read.text_utf8.push_back(*text);
    vel_error_clear();
    walk(document, n->children, read, budget);
  }
}

// Builds a document from the texts, writes it to a file and reads it back.
void check_written_back(const Read& read) {
  // Builds <r> holding one <a v="..."> per attribute and then one <t> per text, recording only the
  // values the builders accepted.
  VelXmlDocPtr built = vel_xml_new_doc();
  xmlNode* root = vel_xml_add_root_element(built.get(), "r");
  std::vector<std::string> attributes;
  std::vector<std::string> texts;
  for (const std::string& value : read.attribute_utf8) {
    xmlNode* e = vel_xml_add_child_element(root, "a");
    if (vel_xml_set_attribute(e, "v", value) != nullptr) {
      attributes.push_back(value);
    } else {
      vel_fuzz::check_failure_has_reason("refused attribute without a reason");
      // The refused element is removed and freed so that every <a> read back has an accepted value
      // to match.
      xmlUnlinkNode(e);
      xmlFreeNode(e);
    }
  }
  for (const std::string& value : read.text_utf8) {
    if (vel_xml_add_child_element_with_utf8_text_content(root, "t", value) != nullptr) {
      texts.push_back(value);
    } else {
      vel_fuzz::check_failure_has_reason("refused text without a reason");
    }
  }
  const std::string path = vel_fuzz::scratch_path("built.xml");
  vel_fuzz::check(vel_xml_write_to_file(built.get(), path, "UTF-8"), "built document not written");
  VelXmlDocPtr back = vel_xml_parse_file(path);
  vel_fuzz::check(back != nullptr, "written document not parsed");
  // a and t count through the accepted values in order; each element read back must match the next
  // one, and the check after the loop catches any that were dropped.
  size_t a = 0;
  size_t t = 0;
  for (xmlNode* n = vel_xml_get_root_element(back.get())->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // Any element not named "a" is taken as a text element.
    if (vel_xml_node_has_name(n, "a")) {
      vel_fuzz::check(a < attributes.size() &&
                          vel_xml_get_required_attribute_value_as_utf8(n, "v") == attributes[a++],
                      "attribute read back differs");
    } else {
      vel_fuzz::check(
          t < texts.size() && vel_xml_get_text_content_as_utf8(back.get(), n) == texts[t++],
          "text read back differs");
    }
  }
  vel_fuzz::check(a == attributes.size() && t == texts.size(), "elements lost in writing");
}

// The hand-written ISO-8859-1 form of each value reads back the same.
void check_hand_written(const std::vector<std::string>& values) {
  // One scratch file, overwritten for each value.
  const std::string path = vel_fuzz::scratch_path("hand.xml");
  for (const std::string& value : values) {
    std::optional<std::string> escaped = vel_xml_latin1_to_xml(value);
    // A value with no escaped form must leave a reason; its error is cleared before the next
    // value.
    if (!escaped) {
      vel_fuzz::check_failure_has_reason("refused text without a reason");
      vel_error_clear();
      continue;
    }
    // The declaration makes the parser decode the bytes as ISO-8859-1, so the ISO-8859-1 getters
    // should give back the original value.
    vel_fuzz::write_file(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a v=\"" +
                                   *escaped + "\">" + *escaped + "</a>\n");
    VelXmlDocPtr back = vel_xml_parse_file(path);
    vel_fuzz::check(back != nullptr, "hand-written document not parsed");
    xmlNode* root = vel_xml_get_root_element(back.get());
    vel_fuzz::check(vel_xml_get_required_attribute_value_as_latin1(root, "v") == value,
                    "hand-written attribute reads back differently");
    vel_fuzz::check(vel_xml_get_text_content_as_latin1(back.get(), root) == value,
                    "hand-written text reads back differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  VelXmlDocPtr document = vel_xml_parse_file(input.path());
  // Input that does not parse only needs a reason for the failure.
  if (document == nullptr) {
    vel_fuzz::check_failure_has_reason("failed parse without a reason");
    return 0;
  }
  Read read;
  // At most 2000 nodes are walked, however large the input.
  int budget = 2000;
  walk(document.get(), vel_xml_get_root_element(document.get()), read, budget);
  check_written_back(read);
  // Only values the ISO-8859-1 getter could read can be written in that encoding.
  check_hand_written(read.attribute_latin1);

  const std::string path = vel_fuzz::scratch_path("input.xml");
  // Errors left from the checks above are cleared so that a failed write's reason is its own.
  vel_error_clear();
  if (vel_xml_write_to_file(document.get(), path, "UTF-8")) {
    vel_fuzz::check(vel_xml_parse_file(path) != nullptr, "written input not parsed");
  } else {
    vel_fuzz::check_failure_has_reason("failed write without a reason");
  }
  return 0;
}
