#include "core/xml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/raii.h"
#include "core/strip.h"
#include "core/util.h"
#include "core/zip_access.h"

namespace {

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}
const char* C(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}

// ---------------------------------------------------------------------------
// Parsing with captured messages

// libxml2's messages of the running capture; absent outside one. libxml2
// keeps its error handlers per thread, and so does the capture.
thread_local std::optional<std::string> g_capture;

// External entities and DTDs are never fetched, from the network or from
// local files: documents travel between users.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// The entity loader, unlike the error handlers, is one for the whole process:
// the refusing loader stays installed while any thread parses, and the one
// found before goes back when the last parse ends.
std::mutex g_loader_mutex;
int g_loader_users = 0;
xmlExternalEntityLoader g_previous_loader = nullptr;

void install_refusing_loader() {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  if (g_loader_users++ == 0) {
    g_previous_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(refuse_external_entity);
  }
}

void restore_loader() {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  if (--g_loader_users == 0) xmlSetExternalEntityLoader(g_previous_loader);
}

// Captures libxml2's messages and installs the refusing entity loader for
// one parse or write, so that libxml2 never prints to the terminal behind the
// suite's own messages.
class LibxmlScope {
 public:
  LibxmlScope() { install_refusing_loader(); }
  ~LibxmlScope() { restore_loader(); }
  LibxmlScope(const LibxmlScope&) = delete;
  LibxmlScope& operator=(const LibxmlScope&) = delete;

  void fail(const char* sentence) const { capture_.fail(sentence, "Unknown XML error."); }

 private:
  VelXmlMessageCapture capture_;
};

// Internal and character entities are substituted; no network, no DTD
// loading, and libxml2's size limits stay in force (no XML_PARSE_HUGE).
constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_NONET;

struct FileReadContext {
  FILE* file;
  int read_errno = 0;
  uint64_t read = 0;
  // A file that grows past the cap while it is parsed is refused.
  bool too_large = false;
};

int read_from_file(void* context, char* buffer, int length) {
  auto* c = static_cast<FileReadContext*>(context);
  size_t n = fread(buffer, 1, static_cast<size_t>(length), c->file);
  if (n < static_cast<size_t>(length) && ferror(c->file)) {
    c->read_errno = errno != 0 ? errno : EIO;
    return -1;
  }
  c->read += n;
  if (c->read > VEL_FS_XML_FILE_MAX_SIZE) {
    c->too_large = true;
    return -1;
  }
  return static_cast<int>(n);
}

struct ZipReadContext {
  zip_file_t* file;
  bool failed = false;
};

int read_from_zip_file(void* context, char* buffer, int length) {
  auto* c = static_cast<ZipReadContext*>(context);
  size_t count = 0;
  if (!vel_zip_read_from_file(c->file, buffer, static_cast<size_t>(length), &count)) {
    c->failed = true;
    return -1;
  }
  return static_cast<int>(count);
}

// ---------------------------------------------------------------------------
// Texts handed to libxml2 for writing

const char kUnwritableControl[] = "Control character U+%04X cannot be written to an XML file.";

// XML 1.0 allows tab, line feed and carriage return below the space, and no
// other control character.
bool is_forbidden_control(unsigned char byte) {
  return byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
}

// Whether a UTF-8 text can be written so that it parses again; false with the
// reason in the error text.
bool check_writable_utf8(std::string_view text) {
  const char* end = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
    if (end != nullptr && end < text.data() + text.size() && *end == '\0') {
      vel_error_set_utf8_printf(kUnwritableControl, 0u);
    } else {
      vel_error_set("Invalid UTF-8 text cannot be written to an XML file.");
    }
    return false;
  }
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if ((c < 0x80 && is_forbidden_control(static_cast<unsigned char>(c))) || c == 0xFFFE ||
        c == 0xFFFF) {
      vel_error_set_utf8_printf(kUnwritableControl, static_cast<unsigned>(c));
      return false;
    }
  }
  return true;
}

xmlNode* add_text_child(xmlNode* parent, const char* name, std::string_view utf8) {
  if (parent == nullptr || name == nullptr || !check_writable_utf8(utf8)) {
    if (parent == nullptr || name == nullptr) vel_error_set_unknown();
    vel_error_append("Error when creating an XML text child element.");
    return nullptr;
  }
  std::string text(utf8);
  xmlNode* child = xmlNewTextChild(parent, nullptr, X(name), X(text.c_str()));
  if (child == nullptr) vel_error_set("Error when creating an XML text child element.");
  return child;
}

xmlAttr* set_checked_attribute(xmlNode* element, const char* name, std::string_view utf8) {
  if (element == nullptr || name == nullptr || !check_writable_utf8(utf8)) {
    if (element == nullptr || name == nullptr) vel_error_set_unknown();
    vel_error_append("Error when setting an XML attribute.");
    return nullptr;
  }
  std::string value(utf8);
  xmlAttr* attribute = xmlSetProp(element, X(name), X(value.c_str()));
  if (attribute == nullptr) vel_error_set("Error when setting an XML attribute.");
  return attribute;
}

// ---------------------------------------------------------------------------
// Attribute reading

enum class AttributeRead { absent, present, failed };

AttributeRead read_attribute(std::string& value, xmlNode* element, const char* name) {
  if (element == nullptr || name == nullptr || xmlHasProp(element, X(name)) == nullptr) {
    return AttributeRead::absent;
  }
  VelXmlCharPtr raw(xmlGetProp(element, X(name)));
  if (!raw) {
    vel_error_set("Error when reading XML attribute.");
    return AttributeRead::failed;
  }
  value = C(raw.get());
  return AttributeRead::present;
}

void set_missing_attribute(const char* name) {
  vel_error_set_utf8_printf("Missing XML attribute: %s", name);
}
void set_empty_attribute(const char* name) {
  vel_error_set_utf8_printf("Empty XML attribute: %s", name);
}

bool to_ascii(std::string& value) {
  if (vel_ascii_assert_in_utf8(value) == nullptr) {
    vel_error_append("Invalid XML attribute content.");
    return false;
  }
  return true;
}

bool to_latin1(std::string& value) {
  std::optional<std::string> latin1 = vel_convert_utf8_to_latin1(value);
  if (!latin1.has_value()) {
    vel_error_append("Invalid XML attribute content.");
    return false;
  }
  value = std::move(*latin1);
  return true;
}

// Absent, empty and unreadable values of a typed attribute: true with the
// text when it can be parsed, false with `use_fallback` when the attribute is
// absent and a fallback applies.
enum class TypedRead { value, use_fallback, failed };

TypedRead read_typed_attribute(std::string& value, xmlNode* element, const char* name,
                               bool has_fallback) {
  switch (read_attribute(value, element, name)) {
    case AttributeRead::failed:
      return TypedRead::failed;
    case AttributeRead::absent:
      if (has_fallback) return TypedRead::use_fallback;
      set_missing_attribute(name);
      return TypedRead::failed;
    case AttributeRead::present:
      break;
  }
  if (value.empty()) {
    set_empty_attribute(name);
    return TypedRead::failed;
  }
  return TypedRead::value;
}

bool read_boolean(bool& flag, xmlNode* element, const char* name, const bool* fallback) {
  std::string value;
  switch (read_typed_attribute(value, element, name, fallback != nullptr)) {
    case TypedRead::failed:
      return false;
    case TypedRead::use_fallback:
      flag = *fallback;
      return true;
    case TypedRead::value:
      break;
  }
  if (value == "true") {
    flag = true;
  } else if (value == "false") {
    flag = false;
  } else {
    vel_error_set_utf8_printf("Invalid boolean value in XML attribute: %s", name);
    return false;
  }
  return true;
}

// A number attribute: absent takes the fallback where there is one; a value
// that does not parse puts the message in front of the parser's text.
template <class T, class Parse>
bool read_number(T& out, xmlNode* element, const char* name, const T* fallback, Parse parse,
                 const char* message_prefix) {
  std::string value;
  switch (read_typed_attribute(value, element, name, fallback != nullptr)) {
    case TypedRead::failed:
      return false;
    case TypedRead::use_fallback:
      out = *fallback;
      return true;
    case TypedRead::value:
      break;
  }
  T parsed{};
  if (!parse(parsed, value)) {
    vel_error_append(std::string(message_prefix) + name);
    return false;
  }
  out = parsed;
  return true;
}

bool read_int(int& out, xmlNode* element, const char* name, const int* range, const int* fallback) {
  return read_number(
      out, element, name, fallback,
      [range](int& parsed, const std::string& value) {
        return range != nullptr ? vel_util_parse_int_in_range(parsed, value, range[0], range[1])
                                : vel_util_parse_int(parsed, value);
      },
      "Invalid integer value in XML attribute: ");
}

bool read_double(double& out, xmlNode* element, const char* name, double minimum, double maximum,
                 const double* fallback) {
  return read_number(
      out, element, name, fallback,
      [minimum, maximum](double& parsed, const std::string& value) {
        return vel_util_parse_double_in_range(parsed, value, minimum, maximum);
      },
      "Invalid floating point number in XML attribute: ");
}

// ---------------------------------------------------------------------------
// Children and text

// Only elements count as named children: libxml2 names every text node
// "text", which would otherwise meet an element of that name.
bool is_child_named(const xmlNode* child, const char* name) {
  return child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, X(name));
}

void set_duplicate_nodes() {
  vel_error_set("Duplicate XML nodes found where not allowed.");
}

void set_missing_node(const char* name) {
  vel_error_set_utf8_printf("Missing XML node: %s", name);
}

void set_empty_text_content() {
  vel_error_set("Text content is empty.");
  vel_error_append("Missing text content in XML.");
}

std::string compact_latin1(const std::string& text) {
  return vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(text);
}
std::string compact_utf8(const std::string& text) {
  return vel_strip_surrounding_and_spacify_compactly_in_new_for_utf8(text);
}

using TextReader = std::optional<std::string> (*)(xmlDoc*, xmlNode*);

std::optional<std::string> read_compact_utf8(xmlDoc* document, xmlNode* node) {
  std::optional<std::string> text = vel_xml_get_text_content_as_utf8(document, node);
  if (text.has_value()) *text = compact_utf8(*text);
  return text;
}

// The text of the one child of that name: true with nullopt when there is
// none; with `nonempty`, an empty text fails.
bool read_distinct_child_text(std::optional<std::string>& text, xmlDoc* document, xmlNode* node,
                              const char* name, TextReader reader, bool nonempty) {
  text.reset();
  xmlNode* child = nullptr;
  if (!vel_xml_get_distinct_child_node(child, node, name)) return false;
  if (child == nullptr) return true;
  std::optional<std::string> read = reader(document, child);
  if (!read.has_value()) return false;
  if (nonempty && read->empty()) {
    set_empty_text_content();
    return false;
  }
  text = std::move(read);
  return true;
}

// ---------------------------------------------------------------------------
// Writing

int append_to_string(void* context, const char* buffer, int length) {
  if (length > 0) static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
  return length;
}

int close_nothing(void*) {
  return 0;
}

// The document as it goes to a file (indented, in the encoding), checked to
// parse again: libxml2 writes some values it cannot read back, such as a
// namespace URI holding "&" or "<", and a file that saving made unreadable
// would fail every later load and save. Nullopt with the error text.
std::optional<std::string> save_checked(xmlDoc* document, const char* encoding) {
  std::string bytes;
  LibxmlScope scope;
  xmlSaveCtxtPtr save = document != nullptr ? xmlSaveToIO(append_to_string, close_nothing, &bytes,
                                                          encoding, XML_SAVE_FORMAT)
                                            : nullptr;
  if (save == nullptr) {
    vel_error_set("Could not create XML saving context for file.");
    return std::nullopt;
  }
  long saved = xmlSaveDoc(save, document);
  int closed = xmlSaveClose(save);
  if (saved < 0 || closed < 0 || bytes.size() > static_cast<size_t>(INT_MAX)) {
    vel_error_set("Could not write XML data.");
    return std::nullopt;
  }
  VelXmlDocPtr again(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kParseOptions));
  if (!again) {
    scope.fail("Saving would write XML data that does not read back; the file was left as it was.");
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing and writing documents

static VelXmlDocPtr xml_parse_file(const std::string& path) {
  FILE* file = vel_fs_utils_open_regular_file(path, VEL_FS_XML_FILE_MAX_SIZE, nullptr);
  if (file == nullptr) return nullptr;
  VelXmlDocPtr document;
  FileReadContext context{file};
  {
    LibxmlScope scope;
    document.reset(xmlReadIO(read_from_file, nullptr, &context, nullptr, nullptr, kParseOptions));
    if (!document) {
      if (context.too_large) {
        vel_fs_utils_set_file_too_large_error(path, VEL_FS_XML_FILE_MAX_SIZE);
      } else if (context.read_errno != 0) {
        vel_error_set_from_errno_value(context.read_errno);
        vel_error_append("Could not parse XML data.");
      } else {
        scope.fail("Could not parse XML data.");
      }
    }
  }
  if (!document) {
    fclose(file);
    return nullptr;
  }
  if (!vel_fs_utils_close_file(file)) return nullptr;
  return document;
}

VelXmlDocPtr vel_xml_parse_file(const std::string& path) {
  return vel_error_guard([&] { return xml_parse_file(path); });
}

bool vel_xml_parse_file_if_exists(VelXmlDocPtr& document, const std::string& path) {
  document.reset();
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) return false;
  if (!info.exists) return true;
  document = vel_xml_parse_file(path);
  return document != nullptr;
}

static VelXmlDocPtr xml_parse_zip_file(zip_t* archive, const std::string& entry_name) {
  zip_file_t* file = vel_zip_open_file(archive, entry_name);
  if (file == nullptr) return nullptr;
  VelXmlDocPtr document;
  ZipReadContext context{file};
  {
    LibxmlScope scope;
    document.reset(
        xmlReadIO(read_from_zip_file, nullptr, &context, nullptr, nullptr, kParseOptions));
    if (!document && !context.failed) scope.fail("Could not parse compressed XML data.");
    if (!document && context.failed) vel_error_append("Could not parse compressed XML data.");
  }
  vel_zip_close_file(file);
  return document;
}

VelXmlDocPtr vel_xml_parse_zip_file(zip_t* archive, const std::string& entry_name) {
  return vel_error_guard([&] { return xml_parse_zip_file(archive, entry_name); });
}

VelXmlDocPtr vel_xml_new_doc() {
  VelXmlDocPtr document(xmlNewDoc(X("1.0")));
  if (!document) vel_error_set("Error when creating new empty XML tree.");
  return document;
}

void vel_xml_free_doc(xmlDoc* document) {
  if (document != nullptr) xmlFreeDoc(document);
}

bool vel_xml_write_to_file(xmlDoc* document, const std::string& path, const char* encoding) {
  std::optional<std::string> bytes = save_checked(document, encoding);
  if (!bytes) return false;
  VelSafeFileWriter writer;
  return writer.open(path) && writer.write(*bytes) && writer.commit();
}

bool vel_xml_write_to_stream(xmlDoc* document, FILE* file, const char* encoding) {
  std::optional<std::string> bytes =
      file != nullptr ? save_checked(document, encoding) : std::nullopt;
  if (file == nullptr) vel_error_set("Could not create XML saving context for file.");
  if (!bytes) return false;
  errno = 0;
  if (fwrite(bytes->data(), 1, bytes->size(), file) != bytes->size() || fflush(file) != 0) {
    vel_error_set_from_errno_value(errno != 0 ? errno : EIO);
    vel_error_append("Could not write XML data.");
    return false;
  }
  return true;
}

std::string vel_xml_write_to_string(xmlDoc* document) {
  xmlChar* memory = nullptr;
  int size = 0;
  if (document != nullptr) {
    LibxmlScope scope;
    xmlDocDumpMemory(document, &memory, &size);
  }
  VelXmlCharPtr owned(memory);
  if (!owned || size <= 0) {
    vel_error_set("Could not write XML data to memory buffer.");
    return {};
  }
  return std::string(C(owned.get()), static_cast<size_t>(size));
}

// ---------------------------------------------------------------------------
// Building

xmlNode* vel_xml_add_root_element(xmlDoc* document, const char* name) {
  xmlNode* root = document != nullptr && name != nullptr
                      ? xmlNewDocNode(document, nullptr, X(name), nullptr)
                      : nullptr;
  if (root == nullptr) {
    vel_error_set("Error when creating an XML element.");
    return nullptr;
  }
  xmlNode* old = xmlDocSetRootElement(document, root);
  if (old != nullptr) {
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  }
  return root;
}

xmlNode* vel_xml_add_child_element(xmlNode* parent, const char* name) {
  xmlNode* child = parent != nullptr && name != nullptr
                       ? xmlNewChild(parent, nullptr, X(name), nullptr)
                       : nullptr;
  if (child == nullptr) vel_error_set("Error when creating an XML child element.");
  return child;
}

xmlNode* vel_xml_add_child_element_with_ascii_text_content(xmlNode* parent, const char* name,
                                                           std::string_view text) {
  return add_text_child(parent, name, text);
}

xmlNode* vel_xml_add_child_element_with_utf8_text_content(xmlNode* parent, const char* name,
                                                          std::string_view text) {
  return add_text_child(parent, name, text);
}

xmlNode* vel_xml_add_child_element_with_latin1_text_content(xmlNode* parent, const char* name,
                                                            std::string_view text) {
  return add_text_child(parent, name, vel_convert_latin1_to_utf8(text));
}

bool vel_xml_add_langstr(xmlNode* parent, const char* name, const VelLangstr& langstr) {
  for (const VelLangstrTranslation& t : langstr.translations) {
    xmlNode* child = vel_xml_add_child_element_with_latin1_text_content(parent, name, t.text);
    if (child == nullptr) return false;
    if (vel_xml_set_attribute_with_ascii_content(child, "lang", t.tag) == nullptr) return false;
  }
  return true;
}

xmlAttr* vel_xml_set_attribute(xmlNode* element, const char* name, const char* value) {
  if (value == nullptr) {
    vel_error_set("Missing value for XML attribute.");
    return nullptr;
  }
  return set_checked_attribute(element, name, value);
}

xmlAttr* vel_xml_set_attribute(xmlNode* element, const char* name, const std::string& value) {
  return set_checked_attribute(element, name, value);
}

xmlAttr* vel_xml_set_attribute_with_ascii_content(xmlNode* element, const char* name,
                                                  const char* value) {
  return vel_xml_set_attribute(element, name, value);
}

xmlAttr* vel_xml_set_attribute_with_ascii_content(xmlNode* element, const char* name,
                                                  const std::string& value) {
  return set_checked_attribute(element, name, value);
}

xmlAttr* vel_xml_set_attribute_with_latin1_content(xmlNode* element, const char* name,
                                                   const char* value) {
  if (value == nullptr) {
    vel_error_set("Missing value for XML attribute.");
    return nullptr;
  }
  return set_checked_attribute(element, name, vel_convert_latin1_to_utf8(value));
}

xmlAttr* vel_xml_set_attribute_with_latin1_content(xmlNode* element, const char* name,
                                                   const std::string& value) {
  return set_checked_attribute(element, name, vel_convert_latin1_to_utf8(value));
}

xmlAttr* vel_xml_set_attribute_to_boolean(xmlNode* element, const char* name, bool flag) {
  return set_checked_attribute(element, name, flag ? "true" : "false");
}

xmlAttr* vel_xml_set_attribute_to_int(xmlNode* element, const char* name, int value) {
  char buffer[16];
  g_snprintf(buffer, sizeof buffer, "%d", value);
  return set_checked_attribute(element, name, buffer);
}

xmlAttr* vel_xml_set_attribute_to_double(xmlNode* element, const char* name, double value) {
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_dtostr(buffer, sizeof buffer, value);
  return set_checked_attribute(element, name, buffer);
}

// ---------------------------------------------------------------------------
// Attribute getters

bool vel_xml_node_has_attribute(xmlNode* element, const char* name) {
  return element != nullptr && name != nullptr && xmlHasProp(element, X(name)) != nullptr;
}

bool vel_xml_get_attribute_value_as_utf8(std::optional<std::string>& value, xmlNode* element,
                                         const char* name) {
  value.reset();
  std::string read;
  switch (read_attribute(read, element, name)) {
    case AttributeRead::failed:
      return false;
    case AttributeRead::absent:
      return true;
    case AttributeRead::present:
      break;
  }
  value = std::move(read);
  return true;
}

bool vel_xml_get_attribute_value_as_ascii(std::optional<std::string>& value, xmlNode* element,
                                          const char* name) {
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return false;
  if (value.has_value() && !to_ascii(*value)) {
    value.reset();
    return false;
  }
  return true;
}

bool vel_xml_get_attribute_value_as_latin1(std::optional<std::string>& value, xmlNode* element,
                                           const char* name) {
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return false;
  if (value.has_value() && !to_latin1(*value)) {
    value.reset();
    return false;
  }
  return true;
}

bool vel_xml_get_nonempty_attribute_value_as_utf8(std::optional<std::string>& value,
                                                  xmlNode* element, const char* name) {
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return false;
  if (value.has_value() && value->empty()) {
    value.reset();
    set_empty_attribute(name);
    return false;
  }
  return true;
}

std::optional<std::string> vel_xml_get_required_attribute_value_as_utf8(xmlNode* element,
                                                                        const char* name) {
  std::optional<std::string> value;
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return std::nullopt;
  if (!value.has_value()) set_missing_attribute(name);
  return value;
}

std::optional<std::string> vel_xml_get_required_attribute_value_as_ascii(xmlNode* element,
                                                                         const char* name) {
  std::optional<std::string> value = vel_xml_get_required_attribute_value_as_utf8(element, name);
  if (value.has_value() && !to_ascii(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> vel_xml_get_required_attribute_value_as_latin1(xmlNode* element,
                                                                          const char* name) {
  std::optional<std::string> value = vel_xml_get_required_attribute_value_as_utf8(element, name);
  if (value.has_value() && !to_latin1(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> vel_xml_get_nonempty_required_attribute_value_as_utf8(xmlNode* element,
                                                                                 const char* name) {
  std::optional<std::string> value = vel_xml_get_required_attribute_value_as_utf8(element, name);
  if (value.has_value() && value->empty()) {
    set_empty_attribute(name);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> vel_xml_get_nonempty_required_attribute_value_as_latin1(
    xmlNode* element, const char* name) {
  std::optional<std::string> value =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(element, name);
  if (value.has_value() && !to_latin1(*value)) return std::nullopt;
  return value;
}

bool vel_xml_get_required_attribute_value_as_boolean(bool& flag, xmlNode* element,
                                                     const char* name) {
  return read_boolean(flag, element, name, nullptr);
}

bool vel_xml_get_attribute_value_as_boolean_with_fallback(bool& flag, xmlNode* element,
                                                          const char* name, bool fallback) {
  return read_boolean(flag, element, name, &fallback);
}

bool vel_xml_get_required_attribute_value_as_int(int& value, xmlNode* element, const char* name) {
  return read_int(value, element, name, nullptr, nullptr);
}

bool vel_xml_get_required_attribute_value_as_int_in_range(int& value, xmlNode* element,
                                                          const char* name, int minimum,
                                                          int maximum) {
  const int range[2] = {minimum, maximum};
  return read_int(value, element, name, range, nullptr);
}

bool vel_xml_get_attribute_value_as_int_in_range_with_fallback(int& value, xmlNode* element,
                                                               const char* name, int minimum,
                                                               int maximum, int fallback) {
  const int range[2] = {minimum, maximum};
  return read_int(value, element, name, range, &fallback);
}

bool vel_xml_get_required_attribute_value_as_double_in_range(double& value, xmlNode* element,
                                                             const char* name, double minimum,
                                                             double maximum) {
  return read_double(value, element, name, minimum, maximum, nullptr);
}

bool vel_xml_get_attribute_value_as_double_in_range_with_fallback(double& value, xmlNode* element,
                                                                  const char* name, double minimum,
                                                                  double maximum, double fallback) {
  return read_double(value, element, name, minimum, maximum, &fallback);
}

// ---------------------------------------------------------------------------
// Elements and text

xmlNode* vel_xml_get_root_element(xmlDoc* document) {
  xmlNode* root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (root == nullptr) vel_error_set("Missing root element in XML tree.");
  return root;
}

const char* vel_xml_get_node_name(xmlNode* node) {
  return node != nullptr ? C(node->name) : nullptr;
}

bool vel_xml_node_has_name(xmlNode* node, const char* name) {
  return node != nullptr && name != nullptr && xmlStrEqual(node->name, X(name));
}

bool vel_xml_node_has_child_node_with_name(xmlNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return false;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (is_child_named(child, name)) return true;
  }
  return false;
}

bool vel_xml_get_distinct_child_node(xmlNode*& child, xmlNode* node, const char* name) {
  child = nullptr;
  if (node == nullptr || name == nullptr) return true;
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (!is_child_named(c, name)) continue;
    if (child != nullptr) {
      child = nullptr;
      set_duplicate_nodes();
      return false;
    }
    child = c;
  }
  return true;
}

xmlNode* vel_xml_get_required_distinct_child_node(xmlNode* node, const char* name) {
  xmlNode* child = nullptr;
  if (!vel_xml_get_distinct_child_node(child, node, name)) return nullptr;
  if (child == nullptr) set_missing_node(name);
  return child;
}

std::optional<std::string> vel_xml_get_text_content_as_utf8(xmlDoc* document, xmlNode* node) {
  if (node == nullptr) {
    vel_error_set("Error reading text content from XML node.");
    return std::nullopt;
  }
  if (node->children == nullptr) return std::string();
  VelXmlCharPtr text(xmlNodeListGetString(document, node->children, 1));
  if (text) return std::string(C(text.get()));
  // libxml2 gives nothing for children without text (comments, empty
  // elements); only a failure to copy real text is an error.
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr &&
        c->content[0] != 0) {
      vel_error_set("Error reading text content from XML node.");
      return std::nullopt;
    }
  }
  return std::string();
}

std::optional<std::string> vel_xml_get_text_content_as_latin1(xmlDoc* document, xmlNode* node) {
  std::optional<std::string> utf8 = vel_xml_get_text_content_as_utf8(document, node);
  if (!utf8.has_value()) return std::nullopt;
  std::optional<std::string> latin1 = vel_convert_utf8_to_latin1(*utf8);
  if (!latin1.has_value()) vel_error_append("Invalid XML node content.");
  return latin1;
}

std::optional<std::string> vel_xml_get_text_content_as_compact_latin1(xmlDoc* document,
                                                                      xmlNode* node) {
  std::optional<std::string> text = vel_xml_get_text_content_as_latin1(document, node);
  if (text.has_value()) *text = compact_latin1(*text);
  return text;
}

std::optional<std::string> vel_xml_get_nonempty_text_content_as_compact_latin1(xmlDoc* document,
                                                                               xmlNode* node) {
  std::optional<std::string> text = vel_xml_get_text_content_as_compact_latin1(document, node);
  if (text.has_value() && text->empty()) {
    set_empty_text_content();
    return std::nullopt;
  }
  return text;
}

bool vel_xml_get_text_content_from_distinct_child_node_as_latin1(std::optional<std::string>& text,
                                                                 xmlDoc* document, xmlNode* node,
                                                                 const char* name) {
  return read_distinct_child_text(text, document, node, name, vel_xml_get_text_content_as_latin1,
                                  false);
}

bool vel_xml_get_text_content_from_distinct_child_node_as_utf8(std::optional<std::string>& text,
                                                               xmlDoc* document, xmlNode* node,
                                                               const char* name) {
  return read_distinct_child_text(text, document, node, name, vel_xml_get_text_content_as_utf8,
                                  false);
}

bool vel_xml_get_text_content_from_distinct_child_node_as_compact_latin1(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name) {
  return read_distinct_child_text(text, document, node, name,
                                  vel_xml_get_text_content_as_compact_latin1, false);
}

bool vel_xml_get_text_content_from_distinct_child_node_as_compact_utf8(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name) {
  return read_distinct_child_text(text, document, node, name, read_compact_utf8, false);
}

bool vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_latin1(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name) {
  return read_distinct_child_text(text, document, node, name,
                                  vel_xml_get_text_content_as_compact_latin1, true);
}

bool vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_utf8(
    std::optional<std::string>& text, xmlDoc* document, xmlNode* node, const char* name) {
  return read_distinct_child_text(text, document, node, name, read_compact_utf8, true);
}

std::optional<std::string>
vel_xml_get_nonempty_text_content_from_required_distinct_child_node_as_compact_utf8(
    xmlDoc* document, xmlNode* node, const char* name) {
  std::optional<std::string> text;
  if (!vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_utf8(text, document,
                                                                                  node, name)) {
    return std::nullopt;
  }
  if (!text.has_value()) set_missing_node(name);
  return text;
}

// ---------------------------------------------------------------------------
// Multilingual texts and remarks

bool vel_xml_parse_langstr_translation(VelLangstr& langstr, xmlDoc* document, xmlNode* element,
                                       bool tag_required, bool compact) {
  std::optional<std::string> tag = vel_xml_get_required_attribute_value_as_ascii(element, "lang");
  if (!tag.has_value()) return false;
  *tag = compact_latin1(*tag);
  if (tag_required && tag->empty()) {
    vel_error_set("Empty XML lang attribute where not allowed.");
    return false;
  }
  std::optional<std::string> text = vel_xml_get_text_content_as_latin1(document, element);
  if (!text.has_value()) return false;
  *text =
      compact ? compact_latin1(*text) : vel_strip_surrounding_and_detabify_in_new_for_latin1(*text);
  if (text->empty()) {
    vel_error_set("Empty text content in XML where not allowed.");
    return false;
  }
  vel_langstr_set_read_translation(langstr, *tag, *text);
  return true;
}

bool vel_xml_parse_langstr(VelLangstr& langstr, xmlDoc* document, xmlNode* node, const char* name,
                           bool compact) {
  VelLangstr built;
  if (node != nullptr && name != nullptr) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!is_child_named(child, name)) continue;
      if (!vel_xml_parse_langstr_translation(built, document, child, false, compact)) {
        vel_langstr_free(langstr);
        return false;
      }
    }
  }
  langstr = std::move(built);
  return true;
}

std::optional<VelLangstr> vel_xml_parse_required_langstr(xmlDoc* document, xmlNode* node,
                                                         const char* name, bool compact) {
  if (!vel_xml_node_has_child_node_with_name(node, name)) {
    set_missing_node(name);
    return std::nullopt;
  }
  VelLangstr langstr;
  if (!vel_xml_parse_langstr(langstr, document, node, name, compact)) return std::nullopt;
  return langstr;
}

std::unique_ptr<VelRemark> vel_xml_parse_remark(xmlDoc* document, xmlNode* element) {
  std::unique_ptr<VelRemark> remark = vel_remark_new();
  bool has_code = false;
  for (xmlNode* child = element != nullptr ? element->children : nullptr; child != nullptr;
       child = child->next) {
    if (is_child_named(child, "code")) {
      if (has_code) {
        vel_error_set("Remark in XML has multiple codes.");
        return nullptr;
      }
      std::optional<std::string> code =
          vel_xml_get_nonempty_text_content_as_compact_latin1(document, child);
      if (!code.has_value()) {
        vel_error_append("Missing or invalid remark code in XML data.");
        return nullptr;
      }
      remark->code = std::move(*code);
      has_code = true;
    } else if (is_child_named(child, "description")) {
      if (!vel_xml_parse_langstr_translation(remark->description, document, child, false, true)) {
        return nullptr;
      }
    }
  }
  if (!has_code || remark->description.translations.empty()) {
    vel_error_set("Missing remark content in XML data.");
    return nullptr;
  }
  return remark;
}

// ---------------------------------------------------------------------------
// Hand-written ISO-8859-1 XML

namespace {

// The entity of a byte that XML text cannot hold as it is; null for the
// others.
const char* entity_of(unsigned char byte) {
  switch (byte) {
    case 0x09:
      return "&#x9;";
    case 0x0A:
      return "&#xA;";
    case 0x0D:
      return "&#xD;";
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
  }
  return nullptr;
}

}  // namespace

size_t vel_xml_latin1_plain_length(std::string_view text) {
  // The bytes below the space and the five specials; one look-up per byte.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int byte = 0; byte < 0x20; ++byte) escaped[static_cast<size_t>(byte)] = true;
    for (unsigned char byte : {'"', '&', '\'', '<', '>'}) escaped[byte] = true;
    return escaped;
  }();
  size_t i = 0;
  while (i < text.size() && !kEscaped[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

bool vel_xml_append_latin1_escaped(std::string& out, std::string_view text) {
  for (;;) {
    const size_t plain = vel_xml_latin1_plain_length(text);
    out.append(text.data(), plain);
    if (plain == text.size()) return true;
    const auto byte = static_cast<unsigned char>(text[plain]);
    const char* entity = entity_of(byte);
    if (entity == nullptr) {
      vel_error_set_utf8_printf(kUnwritableControl, static_cast<unsigned>(byte));
      return false;
    }
    out += entity;
    text.remove_prefix(plain + 1);
  }
}

std::optional<std::string> vel_xml_latin1_to_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 1);
  if (!vel_xml_append_latin1_escaped(out, text)) return std::nullopt;
  return out;
}

bool vel_xml_write_string(FILE* file, std::string_view text) {
  std::optional<std::string> escaped = vel_xml_latin1_to_xml(text);
  if (!escaped.has_value()) return false;
  return vel_util_fprintf(file, "%s", escaped->c_str());
}

bool vel_xml_write_tabs(FILE* file, int count) {
  for (int i = 0; i < count; ++i) {
    if (!vel_util_fprintf(file, "\t")) return false;
  }
  return true;
}

bool vel_xml_write_langstr(FILE* file, const VelLangstr& langstr, const char* element_name,
                           int tabs) {
  for (const VelLangstrTranslation& t : langstr.translations) {
    std::optional<std::string> tag = vel_xml_latin1_to_xml(t.tag);
    std::optional<std::string> text = vel_xml_latin1_to_xml(t.text);
    if (!tag.has_value() || !text.has_value()) return false;
    if (!vel_xml_write_tabs(file, tabs) ||
        !vel_util_fprintf(file, "<%s lang=\"%s\">%s</%s>\n", element_name, tag->c_str(),
                          text->c_str(), element_name)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// File types from attributes

bool vel_file_type_parse_media_type_from_required_attribute(VelFileType& type, xmlNode* element,
                                                            const char* attribute_name) {
  std::optional<std::string> value =
      vel_xml_get_required_attribute_value_as_utf8(element, attribute_name);
  if (!value.has_value()) return false;
  return vel_file_type_parse_media_type(type, *value);
}

VelXmlMessageCapture::VelXmlMessageCapture()
    : generic_(xmlGenericError),
      generic_context_(xmlGenericErrorContext),
      structured_(xmlStructuredError),
      structured_context_(xmlStructuredErrorContext),
      outer_(std::move(g_capture)) {
  g_capture.emplace();
  xmlSetGenericErrorFunc(nullptr, vel_xml_capture_message);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

VelXmlMessageCapture::~VelXmlMessageCapture() {
  xmlSetStructuredErrorFunc(structured_context_, structured_);
  xmlSetGenericErrorFunc(generic_context_, generic_);
  g_capture = std::move(outer_);
}

void VelXmlMessageCapture::fail(const char* sentence, const char* nothing_captured) const {
  const std::string& captured = *g_capture;
  size_t begin = 0;
  size_t end = captured.size();
  while (begin < end && g_ascii_isspace(captured[begin])) ++begin;
  while (end > begin && g_ascii_isspace(captured[end - 1])) --end;
  if (begin == end) {
    vel_error_set(nothing_captured);
  } else {
    vel_error_set(captured.substr(begin, end - begin));
    vel_error_limit_line_count(15);
  }
  vel_error_append(sentence);
}

// libxml2 reports a failed allocation through here too, so nothing here may
// abort or throw when memory runs out: the message is formatted on the stack
// (a longer one is cut) and a failed append drops it.
void vel_xml_capture_message(void*, const char* format, ...) {
  if (!g_capture.has_value()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  try {
    g_capture->append(text);
  } catch (const std::bad_alloc&) {
  }
}

void vel_xml_capture_line(const char* sentence) {
  if (!g_capture.has_value()) return;
  try {
    g_capture->append(sentence);
    g_capture->append("\n");
  } catch (const std::bad_alloc&) {
  }
}
