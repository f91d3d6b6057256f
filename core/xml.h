// All XML of the suite is read and built through this thin layer over
// libxml2. Parsing captures libxml2's own messages into the error text; typed
// getters fail with fixed sentences that name the attribute or element. A
// second family writes ISO-8859-1 XML by hand, line by line, for codesets,
// templates and the check-in export.
//
// XML from files is outside input: parsing never touches the network, never
// loads a DTD or an external entity, and keeps libxml2's size limits.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_types.h"
#include "core/langstr.h"
#include "core/raii.h"
#include "core/remark.h"

// libxml2's messages, captured for one piece of work on this thread: the
// scope makes `vel_xml_capture_message` libxml2's generic handler (and
// removes the structured one), and puts the previous handlers and any outer
// capture back when it ends. libxslt's messages can be routed to the same
// handler (printing/xslt_wrapper.cpp).
class VelXmlMessageCapture {
 public:
  VelXmlMessageCapture();
  ~VelXmlMessageCapture();
  VelXmlMessageCapture(const VelXmlMessageCapture&) = delete;
  VelXmlMessageCapture& operator=(const VelXmlMessageCapture&) = delete;

  // The captured text (at most 15 lines, trimmed) as the error text, or
  // `nothing_captured` when there is none, then the caller's sentence in front.
  void fail(const char* sentence, const char* nothing_captured) const;

 private:
  xmlGenericErrorFunc generic_;
  void* generic_context_;
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
  std::optional<std::string> outer_;
};

// The handler of the capture; outside a capture the text is dropped.
void vel_xml_capture_message(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A sentence of the caller's own, as one line of the capture.
void vel_xml_capture_line(const char* sentence);

// Parsing and writing documents.

// Null with the open failure (a file that is not regular, or larger than
// VEL_FS_XML_FILE_MAX_SIZE), or with "Could not parse XML data." in front of
// libxml2's report (at most 15 lines of it).
VelXmlDocPtr vel_xml_parse_file(const std::string& path);
// A missing file is true with no document.
bool vel_xml_parse_file_if_exists(VelXmlDocPtr& document, const std::string& path);
VelXmlDocPtr vel_xml_parse_zip_file(zip_t* archive, const std::string& entry_name);
VelXmlDocPtr vel_xml_new_doc();
void vel_xml_free_doc(xmlDoc* document);
// Replaces the file safely: a failed write leaves an earlier file as it was.
bool vel_xml_write_to_file(xmlDoc* document, const std::string& path, const char* encoding);
// Indented, in the given encoding ("UTF-8").
bool vel_xml_write_to_stream(xmlDoc* document, FILE* file, const char* encoding);
// libxml2's memory dump, not indented; empty with the error text on failure.
std::string vel_xml_write_to_string(xmlDoc* document);

// Building. Each returns the new node, or null with the error text. UTF-8 and
// ASCII texts must be valid UTF-8 without the control characters XML 1.0
// forbids, so that every document written parses again.

xmlNode* vel_xml_add_root_element(xmlDoc* document, const char* name);
xmlNode* vel_xml_add_child_element(xmlNode* parent, const char* name);
xmlNode* vel_xml_add_child_element_with_ascii_text_content(xmlNode* parent, const char* name,
                                                           std::string_view text);
xmlNode* vel_xml_add_child_element_with_utf8_text_content(xmlNode* parent, const char* name,
                                                          std::string_view text);
xmlNode* vel_xml_add_child_element_with_latin1_text_content(xmlNode* parent, const char* name,
                                                            std::string_view text);
// One child per translation with the attribute "lang"; an empty langstr adds
// nothing.
bool vel_xml_add_langstr(xmlNode* parent, const char* name, const VelLangstr& langstr);
// A null value fails with "Missing value for XML attribute.".
xmlAttr* vel_xml_set_attribute(xmlNode* element, const char* name, const char* value);
xmlAttr* vel_xml_set_attribute(xmlNode* element, const char* name, const std::string& value);
xmlAttr* vel_xml_set_attribute_with_ascii_content(xmlNode* element, const char* name,
                                                  const char* value);
xmlAttr* vel_xml_set_attribute_with_ascii_content(xmlNode* element, const char* name,
                                                  const std::string& value);
xmlAttr* vel_xml_set_attribute_with_latin1_content(xmlNode* element, const char* name,
                                                   const char* value);
xmlAttr* vel_xml_set_attribute_with_latin1_content(xmlNode* element, const char* name,
                                                   const std::string& value);
xmlAttr* vel_xml_set_attribute_to_boolean(xmlNode* element, const char* name, bool flag);
xmlAttr* vel_xml_set_attribute_to_int(xmlNode* element, const char* name, int value);
// 17 significant digits with a full stop, so the same double reads back.
xmlAttr* vel_xml_set_attribute_to_double(xmlNode* element, const char* name, double value);

// Attribute getters. An absent attribute is nullopt; the messages name the
// attribute. The boolean getters replace the error text with their sentence;
// the number getters put their sentence in front of the parser's.

bool vel_xml_node_has_attribute(xmlNode* element, const char* name);
bool vel_xml_get_attribute_value_as_utf8(std::optional<std::string>& value, xmlNode* element,
                                         const char* name);
bool vel_xml_get_attribute_value_as_ascii(std::optional<std::string>& value, xmlNode* element,
                                          const char* name);
bool vel_xml_get_attribute_value_as_latin1(std::optional<std::string>& value, xmlNode* element,
                                           const char* name);
bool vel_xml_get_nonempty_attribute_value_as_utf8(std::optional<std::string>& value,
                                                  xmlNode* element, const char* name);
std::optional<std::string> vel_xml_get_required_attribute_value_as_utf8(xmlNode* element,
                                                                        const char* name);
std::optional<std::string> vel_xml_get_required_attribute_value_as_ascii(xmlNode* element,
                                                                         const char* name);
std::optional<std::string> vel_xml_get_required_attribute_value_as_latin1(xmlNode* element,
                                                                          const char* name);
std::optional<std::string> vel_xml_get_nonempty_required_attribute_value_as_utf8(xmlNode* element,
                                                                                 const char* name);
std::optional<std::string> vel_xml_get_nonempty_required_attribute_value_as_latin1(
    xmlNode* element, const char* name);
bool vel_xml_get_required_attribute_value_as_boolean(bool& flag, xmlNode* element,
                                                     const char* name);
bool vel_xml_get_attribute_value_as_boolean_with_fallback(bool& flag, xmlNode* element,
                                                          const char* name, bool fallback);
bool vel_xml_get_required_attribute_value_as_int(int& value, xmlNode* element, const char* name);
bool vel_xml_get_required_attribute_value_as_int_in_range(int& value, xmlNode* element,
                                                          const char* name, int minimum,
                                                          int maximum);
bool vel_xml_get_attribute_value_as_int_in_range_with_fallback(int& value, xmlNode* element,
                                                               const char* name, int minimum,
                                                               int maximum, int fallback);
bool vel_xml_get_required_attribute_value_as_double_in_range(double& value, xmlNode* element,
                                                             const char* name, double minimum,
                                                             double maximum);
bool vel_xml_get_attribute_value_as_double_in_range_with_fallback(double& value, xmlNode* element,
                                                                  const char* name, double minimum,
                                                                  double maximum, double fallback);

// Elements and text. Children are the direct children of any node kind whose
// name equals the given name.

xmlNode* vel_xml_get_root_element(xmlDoc* document);
const char* vel_xml_get_node_name(xmlNode* node);
bool vel_xml_node_has_name(xmlNode* node, const char* name);
bool vel_xml_node_has_child_node_with_name(xmlNode* node, const char* name);
// True with the one child of that name or with null; false for duplicates.
bool vel_xml_get_distinct_child_node(xmlNode*& child, xmlNode* node, const char* name);
xmlNode* vel_xml_get_required_distinct_child_node(xmlNode* node, const char* name);

std::optional<std::string> vel_xml_get_text_content_as_utf8(xmlDoc* document, xmlNode* node);
std::optional<std::string> vel_xml_get_text_content_as_latin1(xmlDoc* document, xmlNode* node);
std::optional<std::string> vel_xml_get_text_content_as_compact_latin1(xmlDoc* document,
                                                                      xmlNode* node);
std::optional<std::string> vel_xml_get_nonempty_text_content_as_compact_latin1(xmlDoc* document,
                                                                               xmlNode* node);
// True with nullopt when there is no child of that name.
bool vel_xml_get_text_content_from_distinct_child_node_as_latin1(std::optional<std::string>& text,
                                                                 xmlDoc* document, xmlNode* node,
                                                                 const char* name);
bool vel_xml_get_text_content_from_distinct_child_node_as_utf8(std::optional<std::string>& text,
                                                               xmlDoc* document, xmlNode* node,
                                                               const char* name);
bool vel_xml_get_text_content_from_distinct_child_node_as_compact_latin1(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name);
bool vel_xml_get_text_content_from_distinct_child_node_as_compact_utf8(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name);
bool vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_latin1(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name);
bool vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_utf8(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name);
std::optional<std::string>
vel_xml_get_nonempty_text_content_from_required_distinct_child_node_as_compact_utf8(
    xmlDoc* document, xmlNode* node, const char* name);

// Multilingual texts and remarks.

// Adds the element's translation (attribute "lang", Latin-1 text content).
bool vel_xml_parse_langstr_translation(VelLangstr& langstr, xmlDoc* document, xmlNode* element,
                                       bool tag_required, bool compact);
// One translation per child of that name, in document order; no such child is
// true with an empty langstr. On failure the langstr is left empty.
bool vel_xml_parse_langstr(VelLangstr& langstr, xmlDoc* document, xmlNode* node, const char* name,
                           bool compact);
// As above; no such child is nullopt with "Missing XML node: %s".
std::optional<VelLangstr> vel_xml_parse_required_langstr(xmlDoc* document, xmlNode* node,
                                                         const char* name, bool compact);
// A remark from the children "code" and "description".
std::unique_ptr<VelRemark> vel_xml_parse_remark(xmlDoc* document, xmlNode* element);

// Hand-written ISO-8859-1 XML.

// The text escaped for content and attribute values. A control character that
// XML 1.0 forbids cannot be written at all: nullopt with the error text.
std::optional<std::string> vel_xml_latin1_to_xml(std::string_view text);
// The same, appended to `out`; false with the error text (and part of the
// text appended) for a forbidden control character.
bool vel_xml_append_latin1_escaped(std::string& out, std::string_view text);
// How many bytes at the start of the Latin-1 text XML holds as they are, so
// that a writer can copy them without escaping.
size_t vel_xml_latin1_plain_length(std::string_view text);
bool vel_xml_write_string(FILE* file, std::string_view text);
bool vel_xml_write_tabs(FILE* file, int count);
// One line per translation: tabs, <name lang="tag">text</name>.
bool vel_xml_write_langstr(FILE* file, const VelLangstr& langstr, const char* element_name,
                           int tabs);

// File types from attributes.
bool vel_file_type_parse_media_type_from_required_attribute(VelFileType& type, xmlNode* element,
                                                            const char* attribute_name);
