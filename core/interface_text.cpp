/*
 * Turns multilingual texts, and the summaries built on them, into the one-line UTF-8 labels the
 * interface shows. vel_util_get_langstr_string picks one translation by walking the settings'
 * preferred languages. preferred_utf8 copies that pick into UTF-8, and the component, codeset and
 * report formatters join such pieces with the separators the header gives, running their work
 * inside vel_error_guard.
 */
#include "core/interface_text.h"

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "core/encoding.h"
#include "core/error.h"
#include "core/platform.h"

namespace {

// Converts at once, so the pointer borrowed from the chain is never kept beyond this call.
std::string preferred_utf8(const VelSettings* settings, const VelLangstr& text) {
  return vel_convert_latin1_to_utf8(vel_util_get_langstr_string(settings, text));
}

}  // namespace

const char* vel_util_get_langstr_string(const VelSettings* settings, const VelLangstr& text) {
  // A string literal, so an empty text still yields a non-null pointer that never dangles.
  if (text.translations.empty()) return "";
  if (settings != nullptr) {
    // Each preferred language is tried exactly, then as a dialect, before the next one is looked
    // at. With preferences de then en and translations en and de-at, the result is the de-at text.
    for (const VelSettingsLanguage* language : settings->preferred_languages) {
      const char* found = vel_langstr_get_string(text, language->tag, true);
      if (found != nullptr) return found;
    }
  }
  return text.translations.front().text.c_str();
}

std::string vel_util_get_component_string(const VelSettings* settings, const VelLangstr& name,
                                          const VelLangstr& author, const std::string& version) {
  return vel_error_guard([&] {
    std::string out = preferred_utf8(settings, name);
    // Example: name Foo, an author with no translations and version 2 give "Foo 2".
    if (!author.translations.empty()) out += " (" + preferred_utf8(settings, author) + ")";
    if (!version.empty()) out += " " + vel_convert_latin1_to_utf8(version);
    return out;
  });
}

std::string vel_util_get_layout_string(const VelSettings* settings,
                                       const VelLayoutSummary& summary) {
  return vel_util_get_component_string(settings, summary.name, summary.author, summary.version);
}

std::string vel_util_get_legacy_layout_string(const VelSettings* settings,
                                              const VelLegacyLayoutSummary& summary) {
  return vel_util_get_component_string(settings, summary.name, summary.author, summary.version);
}

std::string vel_util_get_codeset_string(const VelSettings* settings, const VelCodeset& codeset) {
  return vel_error_guard([&] {
    std::string out =
        vel_util_get_component_string(settings, codeset.name, codeset.author, codeset.version);
    if (codeset.outdated) out += " (outdated?)";
    return out;
  });
}

std::string vel_util_get_report_string(const VelSettings* settings, const VelReport& report) {
  return vel_error_guard([&] {
    std::optional<std::string> date = vel_platform_get_date_string(report.date);
    std::string out = date.value_or("");
    if (!report.description.translations.empty()) {
      // The separator depends on whether a date came back, so a report without a date begins with
      // its description. The signature takes a separator only when something precedes it.
      if (date.has_value()) out += "  ";
      out += preferred_utf8(settings, report.description);
    }
    if (!report.signature.empty()) {
      if (!out.empty()) out += "  ";
      out += "(" + vel_convert_latin1_to_utf8(report.signature) + ")";
    }
    return out;
  });
}
