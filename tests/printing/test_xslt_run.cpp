// The transform helper, seen through both kinds of transform: the markup
// transform of the XSLT wrapper and korrin's.
#include "printing/korrin/xslt_run.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/seam.h"
#include "core/raii.h"
#include "core/zip_access.h"
#include "printing/korrin/korrin.h"
#include "printing/xslt_wrapper.h"
#include "tests/printing/korrin_test_support.h"
#include "tests/test_support.h"

namespace {

constexpr const char* kPlanted = "PLANTED IN THE CURRENT FOLDER";

// 62 nodes, so that nested loops over all of them explode.
std::string thirty(const char* root) {
  std::string xml = std::string("<") + root + ">";
  for (int i = 1; i <= 30; ++i) xml += "<n>" + std::to_string(i) + "</n>";
  return xml + "</" + root + ">";
}

std::string stylesheet(const std::string& top, const std::string& template_body) {
  return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + top +
         "<xsl:template match='/'>" + template_body + "</xsl:template></xsl:stylesheet>";
}

VelXmlDocPtr parse(const std::string& xml) {
  return VelXmlDocPtr(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
}

struct Outcome {
  bool ok = false;
  std::string text;  // the result, else the error text
};

// A markup transform whose archive holds the stylesheet's own import.
Outcome markup(const std::string& xslt, const char** params = nullptr,
               const VelProgress& progress = {}) {
  static const std::string archive_bytes = vel_test::make_zip(
      {{"base.xsl", stylesheet("", "<from-archive/>")}, {"data.xml", "<data>archived</data>"}});
  VelZipArchivePtr archive(
      vel_zip_open_archive_for_reading_from_buffer(archive_bytes.data(), archive_bytes.size()));
  VelXsltArchiveScope scope(archive.get());
  VelXmlDocPtr document = parse(xslt);
  VelXsltStylesheetPtr compiled = vel_xslt_parse_stylesheet_doc(document);
  if (!compiled) return {false, vel_error_get()};
  VelXmlDocPtr input = parse(thirty("model"));
  VelXmlDocPtr result =
      vel_xslt_apply_stylesheet_with_params(compiled.get(), input.get(), params, progress);
  if (!result) return {false, vel_error_get()};
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemory(result.get(), &bytes, &size);
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);
  return {true, text};
}

// A korrin session over files in memory, writing into a ZIP file.
struct KorrinRun {
  KorrinMemorySource commands;
  std::map<std::string, std::string>& files = commands.files;
  korrin_session session;

  KorrinRun() { korrin_session_init(&session); }
  ~KorrinRun() { korrin_session_finish(&session); }

  // Transforms doc.xml with the stylesheet into "out" of the result.
  Outcome transform(const std::string& xslt, const std::string& result_path) {
    korrin_clear_error();
    files["main.xml"] =
        "<korrin><transform-to-file from='commands:doc.xml' to='result:out' "
        "transformer='commands:style.xsl'/></korrin>";
    files["style.xsl"] = xslt;
    files["doc.xml"] = thirty("doc");
    files["base.xsl"] = stylesheet("", "<from-session/>");
    korrin_destination* result = korrin_zip_destination_create(result_path);
    if (result == nullptr) return {false, korrin_get_error()};
    bool ok = korrin_session_add_source(&session, &commands.source, "commands") &&
              korrin_session_add_destination(&session, result, "result") &&
              korrin_run(&session, "commands:main.xml");
    std::string error = korrin_get_error();
    bool finished = korrin_destination_finish(result);
    korrin_session_finish(&session);
    korrin_session_init(&session);
    if (!ok || !finished) return {false, error};
    for (auto& [name, bytes] : vel_test::read_zip(result_path)) {
      if (name == "out") return {true, bytes};
    }
    return {false, "no result entry"};
  }
};

// Runs in a folder of its own that holds the planted files, which no
// transform may read: libxslt's own loader would.
// Both ways into the transform refuse the stylesheet with the message: the
// markup's error dialog text, and the command file's error line.
void expect_both_refuse(const std::string& xslt, const std::string& result_path,
                        const std::string& message) {
  Outcome m = markup(xslt);
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.text, "Error when applying XSLT stylesheet.\n\n" + message);
  KorrinRun run;
  Outcome k = run.transform(xslt, result_path);
  EXPECT_FALSE(k.ok);
  EXPECT_NE(k.text.find("Couldn't apply XSLT stylesheet in transformer file to from file.\n" +
                        message + "\n"),
            std::string::npos)
      << k.text;
}

class XsltRun : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_folder_ = here;
    const std::string planted = stylesheet("", std::string("<planted>") + kPlanted + "</planted>");
    write("common.xsl", planted);
    write("base.xsl", planted);
    write("data.xml", std::string("<data>") + kPlanted + "</data>");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_folder_.c_str()), 0); }

  // Each kind reads the current folder's files by relative name, and its own
  // imports by the names it knows.
  void expect_markup_reads_only_its_archive() {
    Outcome plain =
        markup(stylesheet("<xsl:import href='base.xsl'/>",
                          "<r><xsl:apply-imports/><xsl:copy-of select=\"document('data.xml')\"/>"
                          "<xsl:copy-of select=\"document('common.xsl')\"/></r>"));
    ASSERT_TRUE(plain.ok) << plain.text;
    EXPECT_EQ(plain.text.find(kPlanted), std::string::npos) << plain.text;
    EXPECT_NE(plain.text.find("archived"), std::string::npos) << plain.text;
    Outcome include = markup(stylesheet("<xsl:include href='common.xsl'/>", "<r/>"));
    EXPECT_FALSE(include.ok) << include.text;
    EXPECT_EQ(include.text.find(kPlanted), std::string::npos);
  }
  void expect_korrin_reads_only_its_session() {
    KorrinRun run;
    Outcome imported = run.transform(
        stylesheet("<xsl:import href='commands:base.xsl'/>",
                   "<r><xsl:apply-imports/><xsl:copy-of select=\"document('common.xsl')\"/>"
                   "<xsl:copy-of select=\"document('data.xml')\"/></r>"),
        path("korrin.zip"));
    ASSERT_TRUE(imported.ok) << imported.text;
    EXPECT_NE(imported.text.find("<from-session/>"), std::string::npos) << imported.text;
    EXPECT_EQ(imported.text.find(kPlanted), std::string::npos) << imported.text;
    KorrinRun again;
    Outcome include = again.transform(stylesheet("<xsl:include href='common.xsl'/>", "<r/>"),
                                      path("korrin2.zip"));
    EXPECT_FALSE(include.ok);
    EXPECT_EQ(include.text.find(kPlanted), std::string::npos);
  }

  std::string previous_folder_;
};

// Each kind of transform used to leave its loader or its default security
// preferences to the next: korrin put back libxslt's own loader, which read
// the current folder into the markup transform; the wrapper's preferences
// refused korrin's "commands:" imports.
TEST_F(XsltRun, MarkupThenKorrinThenMarkup) {
  expect_markup_reads_only_its_archive();
  expect_korrin_reads_only_its_session();
  expect_markup_reads_only_its_archive();
}

TEST_F(XsltRun, KorrinThenMarkupThenKorrin) {
  expect_korrin_reads_only_its_session();
  expect_markup_reads_only_its_archive();
  expect_korrin_reads_only_its_session();
}

// This process never runs stylesheet code: a function registered with
// libxslt here is unknown to the stylesheet, which runs in the helper.
int g_spied_calls = 0;
void spy(xmlXPathParserContextPtr context, int nargs) {
  for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(valuePop(context));
  ++g_spied_calls;
  valuePush(context, xmlXPathNewString(reinterpret_cast<const xmlChar*>("ran here")));
}

TEST_F(XsltRun, StylesheetsRunInTheHelperOnly) {
  const xmlChar* spy_namespace = reinterpret_cast<const xmlChar*>("urn:velmoranth-test-spy");
  ASSERT_EQ(
      xsltRegisterExtModuleFunction(reinterpret_cast<const xmlChar*>("where"), spy_namespace, spy),
      0);
  const std::string xslt =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      "xmlns:s='urn:velmoranth-test-spy' exclude-result-prefixes='s'><xsl:template "
      "match='/'><r><xsl:choose>"
      "<xsl:when test=\"function-available('s:where')\"><xsl:value-of select='s:where()'/>"
      "</xsl:when><xsl:otherwise>helper</xsl:otherwise></xsl:choose></r></xsl:template>"
      "</xsl:stylesheet>";
  Outcome m = markup(xslt);
  KorrinRun run;
  Outcome k = run.transform(xslt, path("spy.zip"));
  xsltUnregisterExtModuleFunction(reinterpret_cast<const xmlChar*>("where"), spy_namespace);
  EXPECT_EQ(g_spied_calls, 0);
  ASSERT_TRUE(m.ok) << m.text;
  EXPECT_NE(m.text.find("<r>helper</r>"), std::string::npos) << m.text;
  ASSERT_TRUE(k.ok) << k.text;
  EXPECT_NE(k.text.find("<r>helper</r>"), std::string::npos) << k.text;
}

// Work without end: a template that calls itself twice 60 deep, nested
// for-each over every node, and the same making billions of paragraphs.
const std::string kLooping = stylesheet(
    "<xsl:template name='twice'><xsl:param name='n'/><xsl:if test='$n &gt; 0'>"
    "<xsl:call-template name='twice'><xsl:with-param name='n' select='$n - 1'/></xsl:call-template>"
    "<xsl:call-template name='twice'><xsl:with-param name='n' select='$n - 1'/></xsl:call-template>"
    "</xsl:if></xsl:template>",
    "<r><xsl:call-template name='twice'><xsl:with-param name='n' select='60'/>"
    "</xsl:call-template></r>");
const std::string kSpinning = stylesheet(
    "<xsl:variable name='all' select='//node() | /'/>",
    "<r><xsl:for-each select='$all'><xsl:for-each select='$all'><xsl:for-each select='$all'>"
    "<xsl:for-each select='$all'><xsl:for-each select='$all'><xsl:if test='false()'><p/></xsl:if>"
    "</xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each></r>");
const std::string kExploding = stylesheet(
    "<xsl:variable name='all' select='//node() | //@* | /'/>",
    "<r><xsl:for-each select='$all'><xsl:for-each select='$all'><xsl:for-each select='$all'>"
    "<xsl:for-each select='$all'><p>paragraph of text <xsl:value-of select='name()'/></p>"
    "</xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each></r>");

TEST_F(XsltRun, TransformsStopAtTheTimeBudget) {
  korrin_xslt_limits limits;
  limits.time_budget_seconds = 0.5;
  korrin_xslt_limits_scope scope(limits);
  const std::string expected = "The transform took longer than its time budget of 0.5 seconds.";
  for (const std::string* xslt : {&kLooping, &kSpinning}) {
    // The budget's sentence says it ended the transform; one that ran on
    // would hold the test until the runner's limit.
    expect_both_refuse(*xslt, path("budget.zip"), expected);
    EXPECT_TRUE(vel_test::read_zip(path("budget.zip")).empty()) << "nothing written";
  }
}

TEST_F(XsltRun, ResultsStopAtTheSizeCap) {
  korrin_xslt_limits limits;
  limits.max_result_bytes = 4 * 1024 * 1024;
  korrin_xslt_limits_scope scope(limits);
  const std::string expected = "The transform's result is larger than 4 MiB.";
  // Text gathered into one node grows outside the count of nodes.
  const std::string one_text = stylesheet(
      "<xsl:variable name='all' select='//node() | //@* | /'/>",
      "<r><xsl:for-each select='$all'><xsl:for-each select='$all'><xsl:for-each select='$all'>"
      "<xsl:for-each select='$all'><xsl:value-of select=\"concat('some words ', name())\"/>"
      "</xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each></r>");
  for (const std::string* xslt : {&kExploding, &one_text}) {
    Outcome m = markup(*xslt);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.text, "Error when applying XSLT stylesheet.\n\n" + expected);
    KorrinRun run;
    Outcome k = run.transform(*xslt, path("size.zip"));
    EXPECT_FALSE(k.ok);
    EXPECT_NE(k.text.find(expected + "\n"), std::string::npos) << k.text;
  }
}

// Memory that the result's count never sees: a result-tree fragment copied
// twice into the next one, and a string variable doubled, each 31 times. The
// transform stops at its memory budget with the message, and the process
// goes on: the next transform runs. Where libxml2 ran out of memory in this
// process, it used to end it.
const std::string kDoublingFragment = stylesheet(
    "<xsl:template name='double'><xsl:param name='n'/><xsl:param name='t'/><xsl:choose>"
    "<xsl:when test='$n &gt; 0'><xsl:call-template name='double'>"
    "<xsl:with-param name='n' select='$n - 1'/>"
    "<xsl:with-param name='t'><xsl:copy-of select='$t'/><xsl:copy-of select='$t'/></xsl:with-param>"
    "</xsl:call-template></xsl:when>"
    "<xsl:otherwise><xsl:value-of select='string-length($t)'/></xsl:otherwise>"
    "</xsl:choose></xsl:template>",
    "<r><xsl:call-template name='double'><xsl:with-param name='n' select='31'/>"
    "<xsl:with-param name='t'><e>a few words</e></xsl:with-param></xsl:call-template></r>");
const std::string kDoublingString = stylesheet(
    "<xsl:template name='grow'><xsl:param name='n'/><xsl:param name='s'/><xsl:choose>"
    "<xsl:when test='$n &gt; 0'><xsl:call-template name='grow'>"
    "<xsl:with-param name='n' select='$n - 1'/>"
    "<xsl:with-param name='s' select='concat($s, $s)'/></xsl:call-template></xsl:when>"
    "<xsl:otherwise><xsl:value-of select='string-length($s)'/></xsl:otherwise>"
    "</xsl:choose></xsl:template>",
    "<r><xsl:call-template name='grow'><xsl:with-param name='n' select='31'/>"
    "<xsl:with-param name='s' select=\"'a few words'\"/></xsl:call-template></r>");

uint64_t address_space_bytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long pages = 0;
  int read = std::fscanf(file, "%llu", &pages);
  std::fclose(file);
  return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The caller goes on after a transform that ran out of its budget: the next
// transform runs in the same process.
TEST_F(XsltRun, TransformsStopAtTheMemoryBudget) {
  if (vel_test::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's allocator reserves address space by the gigabyte";
  }
  korrin_xslt_limits limits = korrin_xslt_get_limits();
  limits.memory_budget_mib = 64;
  VelSeamScope<korrin_xslt_set_limits> scope(limits);
  const std::string expected = "The transform used more memory than its budget of 64 MiB.";
  const std::string benign = stylesheet("", "<r><xsl:value-of select='count(//n)'/></r>");
  for (const std::string* xslt : {&kDoublingFragment, &kDoublingString}) {
    expect_both_refuse(*xslt, path("memory.zip"), expected);
    Outcome after = markup(benign);
    EXPECT_NE(after.text.find("<r>30</r>"), std::string::npos) << after.text;
    KorrinRun again;
    Outcome korrin_after = again.transform(benign, path("after.zip"));
    EXPECT_NE(korrin_after.text.find("<r>30</r>"), std::string::npos) << korrin_after.text;
  }
}

// A layout that exhausts the memory the calling process may have (here less
// than the budget) used to end it, with libxml2 writing through a null
// pointer; the caller now gets the budget's sentence and goes on.
TEST_F(XsltRun, ALayoutThatExhaustsMemoryLeavesTheCallerRunning) {
  if (vel_test::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's allocator reserves address space by the gigabyte";
  }
  const std::string expected = "The transform used more memory than its budget of 1024 MiB.";
  const std::string benign = stylesheet("", "<r><xsl:value-of select='count(//n)'/></r>");
  const int status = vel_test::run_in_child([&] {
    if (korrin_xslt_get_limits().memory_budget_mib != 1024u) return 91;
    struct rlimit limit = {};
    getrlimit(RLIMIT_AS, &limit);
    const uint64_t used = address_space_bytes();
    limit.rlim_cur = limit.rlim_max = used + (192u << 20);
    if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 90;
    int failures = 0;
    Outcome m = markup(kDoublingFragment);
    if (m.ok || m.text != "Error when applying XSLT stylesheet.\n\n" + expected) {
      std::fprintf(stderr, "markup: %s\n", m.text.substr(0, 300).c_str());
      ++failures;
    }
    KorrinRun run;
    Outcome k = run.transform(kDoublingFragment, path("short.zip"));
    if (k.ok || k.text.find(expected) == std::string::npos) {
      std::fprintf(stderr, "korrin: %s\n", k.text.substr(0, 300).c_str());
      ++failures;
    }
    Outcome after = markup(benign);
    if (after.text.find("<r>30</r>") == std::string::npos) {
      std::fprintf(stderr, "after: %s\n", after.text.substr(0, 300).c_str());
      ++failures;
    }
    std::fflush(stderr);
    return failures;
  });
  EXPECT_EQ(status, 0) << "failures in the child, or the signal that ended it (128 + n)";
}

// One instruction that copies a fragment twice as large as the one before
// grows by hundreds of megabytes at once: the budgets must hold inside it.
// The fragment's element is plain, or carries namespaces, whose copies take
// memory the result's count never sees.
std::string doubling(const std::string& unit) {
  return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
         "xmlns:exsl='http://exslt.org/common'>"
         "<xsl:template name='double'><xsl:param name='n'/><xsl:param name='r'/><xsl:choose>"
         "<xsl:when test='$n &gt; 0'><xsl:call-template name='double'>"
         "<xsl:with-param name='n' select='$n - 1'/><xsl:with-param name='r'>"
         "<xsl:copy-of select='exsl:node-set($r)'/><xsl:copy-of select='exsl:node-set($r)'/>"
         "</xsl:with-param></xsl:call-template></xsl:when>"
         "<xsl:otherwise><xsl:value-of select='count(exsl:node-set($r)/*)'/></xsl:otherwise>"
         "</xsl:choose></xsl:template>"
         "<xsl:template match='/'><r><xsl:call-template name='double'>"
         "<xsl:with-param name='n' select='31'/><xsl:with-param name='r'>" +
         unit + "</xsl:with-param></xsl:call-template></r></xsl:template></xsl:stylesheet>";
}

long children_peak_kib() {
  struct rusage usage = {};
  return getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : -1;
}

TEST_F(XsltRun, BudgetsHoldInsideOneInstruction) {
  if (vel_test::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's allocator reserves address space by the gigabyte";
  }
  // A cap at half the budget, as the defaults have it, at an eighth of them.
  ASSERT_EQ(korrin_xslt_get_limits().max_result_bytes, 256u << 20);
  ASSERT_EQ(korrin_xslt_get_limits().memory_budget_mib, 1024u);
  korrin_xslt_limits limits = korrin_xslt_get_limits();
  limits.max_result_bytes = 32u << 20;
  limits.memory_budget_mib = 128;
  korrin_xslt_limits_scope scope(limits);
  // What the helper takes besides the budget: its libraries and its inputs.
  const long ceiling_kib = static_cast<long>((limits.memory_budget_mib + 64) * 1024);
  std::string namespaces;
  for (int i = 0; i < 12; ++i) {
    namespaces += " xmlns:n" + std::to_string(i) + "='urn:n" + std::to_string(i) + "'";
  }
  const struct {
    const char* name;
    std::string unit;
    std::string message;
  } cases[] = {
      {"plain", "<e>a few words</e>", "The transform's result is larger than 32 MiB."},
      {"namespaces", "<e" + namespaces + ">a few words</e>",
       "The transform used more memory than its budget of 128 MiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xslt = doubling(c.unit);
    expect_both_refuse(xslt, path("doubling.zip"), c.message);
    // The helper's peak, in a child of ours whose only children are the
    // helpers of this case.
    const int status = vel_test::run_in_child([&] {
      markup(xslt);
      KorrinRun again;
      again.transform(xslt, path("doubling.zip"));
      const long peak_kib = children_peak_kib();
      if (peak_kib > 0 && peak_kib < ceiling_kib) return 0;
      std::fprintf(stderr, "the helpers' peak resident memory: %ld KiB\n", peak_kib);
      std::fflush(stderr);
      return 1;
    });
    EXPECT_EQ(status, 0) << "1: the helper's peak too high, 128 + n: signal n";
  }
}

// A helper that dies by a signal, ends without a word, cannot be started or
// hangs: the caller gets the sentence and goes on with the next transform.
TEST_F(XsltRun, AHelperThatFailsLeavesTheCallerRunning) {
  korrin_xslt_limits limits = korrin_xslt_get_limits();
  limits.time_budget_seconds = 0.5;
  korrin_xslt_limits_scope budget(limits);
  const struct {
    const char* name;
    const char* script;  // null: no such program
    std::string message;
  } cases[] = {
      {"killed", "ulimit -c 0; kill -SEGV $$", "The transform ended unexpectedly (signal 11)."},
      {"silent", "exit 0", "The transform ended unexpectedly."},
      {"missing", nullptr,
       "The transform could not be started: " + path("missing") + ": No such file or directory."},
      {"hanging", "exec sleep 600",
       "The transform took longer than its time budget of 0.5 seconds."},
  };
  const std::string benign = stylesheet("", "<r><xsl:value-of select='count(//n)'/></r>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stand_in = path(c.name);
    if (c.script != nullptr) {
      write(c.name, std::string("#!/bin/sh\n") + c.script + "\n");
      ASSERT_EQ(chmod(stand_in.c_str(), 0700), 0);
    }
    {
      VelSeamScope<korrin_xslt_set_helper_path_for_testing> helper(stand_in);
      expect_both_refuse(benign, path("stand-in.zip"), c.message);
    }
    Outcome after = markup(benign);
    EXPECT_NE(after.text.find("<r>30</r>"), std::string::npos) << after.text;
  }
}

// A helper that never reads its job. The job, far more than the socket
// holds, used to be sent whole before the wait began, so that neither the
// time budget nor Abort could end the wait. The helper starts with no signal
// blocked or ignored, in a process group of its own, whatever the caller's
// thread has. In a child with a watchdog: on the old code it hung.
TEST_F(XsltRun, AHelperThatDoesNotReadEndsAtTheBudgetAndOnAbort) {
  const std::string state = path("state");
  // It reads its state with the shell's builtins before it starts any
  // program: a shell blocks every signal while it forks.
  const std::string stand_in = write(
      "deaf",
      "#!/bin/sh\nwhile read -r key value; do\n"
      "  case $key in SigBlk:|SigIgn:) printf '%s %s\\n' \"$key\" \"$value\" ;; esac\n"
      "done </proc/$$/status >'" +
          state +
          ".new'\nread -r pid name run parent group rest </proc/$$/stat\n"
          "printf 'group %s of %s\\n' \"$group\" \"$$\" >>'" +
          state + ".new'\nmv '" + state + ".new' '" + state + "'\nexec sleep 300 2>/dev/null\n");
  ASSERT_EQ(chmod(stand_in.c_str(), 0700), 0);
  const int status = vel_test::run_in_child([&] {
    alarm(60);
    // What a program's thread may have: SIGPIPE ignored, signals blocked.
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    VelSeamScope<korrin_xslt_set_helper_path_for_testing> helper(stand_in);
    korrin_xslt_channel::Job job;
    job.stylesheet = stylesheet("", "<r/>");
    job.document = "<d>" + std::string(8u << 20, 'x') + "</d>";
    int failures = 0;
    // Abort, once the helper has said how it started.
    int asked = 0;
    const korrin_xslt_outcome aborted = korrin_xslt_transform(job, {}, [&] {
      ++asked;
      return access(state.c_str(), F_OK) != 0;
    });
    if (aborted.stop != korrin_xslt_stop::aborted || asked == 0) {
      std::fprintf(stderr, "abort: %s (asked %d)\n", aborted.stop_message().c_str(), asked);
      ++failures;
    }
    // glibc's own two real-time signals (32 and 33) start ignored in every
    // program it spawns; the others are the caller's to pass on or not.
    const std::string started = vel_test::read_all(state);
    unsigned long long blocked_there = ~0ull;
    unsigned long long ignored_there = ~0ull;
    unsigned group = 0;
    unsigned pid = 0;
    if (std::sscanf(started.c_str(), "SigBlk: %llx SigIgn: %llx group %u of %u", &blocked_there,
                    &ignored_there, &group, &pid) != 4 ||
        blocked_there != 0 || (ignored_there & 0x7fffffffu) != 0 || group != pid) {
      std::fprintf(stderr, "the helper started with:\n%s\n", started.c_str());
      ++failures;
    }
    korrin_xslt_limits limits = korrin_xslt_get_limits();
    limits.time_budget_seconds = 0.5;
    korrin_xslt_limits_scope budget(limits);
    const korrin_xslt_outcome late = korrin_xslt_transform(job, {}, {});
    if (late.stop != korrin_xslt_stop::out_of_time) {
      std::fprintf(stderr, "budget: %s\n", late.stop_message().c_str());
      ++failures;
    }
    std::fflush(stderr);
    return failures;
  });
  EXPECT_EQ(status, 0) << "failures in the child, or 128 + the signal that ended it (142: the "
                          "watchdog, the wait did not end)";
}

// Where the helper's path is not known, nothing runs: a bare name would
// start a program of that name in the current folder.
TEST_F(XsltRun, ABareHelperNameIsNotStarted) {
  const std::string planted = path("ran");
  const std::string stand_in =
      write(korrin_xslt_channel::kHelperName, "#!/bin/sh\n: >'" + planted + "'\n");
  ASSERT_EQ(chmod(stand_in.c_str(), 0700), 0);
  const std::string benign = stylesheet("", "<r><xsl:value-of select='count(//n)'/></r>");
  {
    VelSeamScope<korrin_xslt_set_helper_path_for_testing> helper(korrin_xslt_channel::kHelperName);
    expect_both_refuse(benign, path("bare.zip"),
                       "The transform could not be started: velmoranth-transform: not an absolute "
                       "path.");
  }
  EXPECT_NE(access(planted.c_str(), F_OK), 0) << "the current folder's program ran";
}

// Without /proc (a namespace of its own with a file system mounted over it)
// the running program's folder is not known. The helper's path used to fall
// back to its bare name, which started the current folder's program of that
// name.
TEST_F(XsltRun, AHelperWhosePathIsNotKnownIsNotStarted) {
  const std::string planted = path("ran");
  const std::string stand_in =
      write(korrin_xslt_channel::kHelperName, "#!/bin/sh\n: >'" + planted + "'\n");
  ASSERT_EQ(chmod(stand_in.c_str(), 0700), 0);
  constexpr int kNoNamespace = 77;
  const int status = vel_test::run_in_child([&] {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return kNoNamespace;
    }
    KorrinRun run;
    const Outcome k = run.transform(stylesheet("", "<r/>"), path("unknown.zip"));
    const std::string expected =
        "The transform could not be started: velmoranth-transform: the running program's folder "
        "is not known.\n";
    if (k.ok || k.text.find(expected) == std::string::npos) {
      std::fprintf(stderr, "%s\n", k.text.c_str());
      std::fflush(stderr);
      return 1;
    }
    return 0;
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no user and mount namespace to hide /proc in";
  EXPECT_EQ(status, 0) << "1: another outcome (above), 128 + n: signal n";
  EXPECT_NE(access(planted.c_str(), F_OK), 0) << "the current folder's program ran";
}

// The busy window's Abort reaches a running transform through the progress
// callback (markup) or the session's hook (korrin).
TEST_F(XsltRun, AbortStopsARunningTransform) {
  int asked = 0;
  VelProgress progress = [&asked](uint64_t, uint64_t) { return ++asked < 3; };
  Outcome m = markup(kLooping, nullptr, progress);
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.text, "Error when applying XSLT stylesheet.\n\nThe operation was aborted.");
  EXPECT_EQ(asked, 3);

  KorrinRun run;
  int korrin_asked = 0;
  run.session.keep_going = [&korrin_asked] { return ++korrin_asked < 3; };
  Outcome k = run.transform(kLooping, path("abort.zip"));
  EXPECT_FALSE(k.ok);
  EXPECT_NE(k.text.find("The operation was aborted.\n"), std::string::npos) << k.text;
  EXPECT_EQ(korrin_asked, 3);
}

// A transform within its limits is untouched by the watch.
TEST_F(XsltRun, OrdinaryTransformsPassTheWatch) {
  int asked = 0;
  Outcome m = markup(stylesheet("",
                                "<r><xsl:for-each select='//n[position() &lt;= 3]'><p>"
                                "<xsl:value-of select='.'/></p></xsl:for-each></r>"),
                     nullptr, [&asked](uint64_t, uint64_t) { return ++asked > 0; });
  ASSERT_TRUE(m.ok) << m.text;
  EXPECT_NE(m.text.find("<r><p>1</p><p>2</p><p>3</p></r>"), std::string::npos) << m.text;
}

}  // namespace
