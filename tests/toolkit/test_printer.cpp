#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "tests/cups_test_support.h"
#include "tests/test_support.h"
#include "toolkit/printer.h"

namespace {

struct Listed {
  std::string name;
  std::optional<std::string> description;
  bool is_default;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const VelPrinterList& list) {
  std::vector<Listed> out;
  for (const VelPrinter* p : list) out.push_back({p->name, p->description, p->is_default});
  return out;
}

void PrintTo(const Listed& l, std::ostream* os) {
  *os << l.name << " [" << l.description.value_or("(none)") << "]" << (l.is_default ? " *" : "");
}

using PrinterListTest = vel_test::PrivateCupsTest;

// Instances come from the private HOME's lpoptions, descriptions only with the
// destination itself; the description is passed on as it is, markup included.
TEST_F(PrinterListTest, ListsDestinationsInstancesDescriptionsAndTheDefault) {
  auto printers = vel_printer_get_available_printers();
  ASSERT_TRUE(printers);
  const std::vector<Listed> expected = {
      {"alpha", "Alpha & <b>first</b> floor", false},
      {"alpha/copies2", std::nullopt, false},
      {"alpha/draft", std::nullopt, false},
      {"beta", "Beta", true},
  };
  EXPECT_EQ(listed(*printers), expected) << cups_.error_log();
  ASSERT_NE(vel_printer_list_find_default(*printers), nullptr);
  EXPECT_EQ(vel_printer_list_find_default(*printers)->name, "beta");
}

// The server and the user's options are read on every call, so a listing
// made before a change of HOME does not stick.
TEST_F(PrinterListTest, ReadsTheUsersOptionsAfresh) {
  ASSERT_EQ(vel_printer_get_available_printers()->count(), 4);
  vel_test::TempFolder other_home;
  ASSERT_EQ(mkdir(other_home.file(".cups").c_str(), 0700), 0);
  ASSERT_TRUE(vel_test::write_all(other_home.file(".cups/lpoptions"), "Default alpha/draft\n"));
  vel_test::ScopedEnv home("HOME", other_home.path());
  auto printers = vel_printer_get_available_printers();
  const std::vector<Listed> expected = {
      {"alpha", "Alpha & <b>first</b> floor", false},
      {"alpha/draft", std::nullopt, true},
      {"beta", "Beta", false},
  };
  EXPECT_EQ(listed(*printers), expected);
}

// The fixture's queues take jobs, and the tests can read them back.
TEST_F(PrinterListTest, CapturesTheJobsSentToAQueue) {
  vel_test::TempFolder folder;
  ASSERT_TRUE(vel_test::write_all(folder.file("doc.pdf"), "%PDF-1.4 test\n"));
  cups_option_t* options = nullptr;
  int count = cupsAddOption("copies", "2", 0, &options);
  int id = cupsPrintFile("alpha", folder.file("doc.pdf").c_str(), "A title", count, options);
  cupsFreeOptions(count, options);
  ASSERT_GT(id, 0) << cupsLastErrorString();
  ASSERT_TRUE(cups_.wait_for_jobs(1)) << cups_.error_log();
  auto jobs = cups_.captured_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "alpha");
  EXPECT_EQ(jobs[0].id, id);
  EXPECT_EQ(jobs[0].title, "A title");
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].bytes, "%PDF-1.4 test\n");
}

// A server that takes the connection and never answers, and a port where
// nothing listens: both give the empty list with a reason, never a hang. The
// listing runs beside the test, which gives it a minute: far beyond the
// listing's own time-out on any machine, so only a listing that hangs meets it.
TEST(PrinterListUnreachable, GivesTheEmptyListWithinTheTimeOut) {
  vel_test::SilentLoopbackServer silent;
  ASSERT_NE(silent.port(), 0);
  const int closed = vel_test::closed_loopback_port();
  ASSERT_NE(closed, 0);
  for (int port : {silent.port(), closed}) {
    SCOPED_TRACE(port);
    vel_test::ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(port));
    struct Listing {
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
      std::unique_ptr<VelPrinterList> printers;
      std::string error;
    };
    // Shared with the thread, which a hung listing leaves behind.
    auto listing = std::make_shared<Listing>();
    std::thread([listing] {
      vel_error_clear();
      auto printers = vel_printer_get_available_printers(1000);
      std::lock_guard lock(listing->mutex);
      listing->printers = std::move(printers);
      listing->error = vel_error_get();
      listing->done = true;
      listing->done_changed.notify_all();
    }).detach();
    std::unique_lock lock(listing->mutex);
    ASSERT_TRUE(listing->done_changed.wait_for(
        lock, std::chrono::milliseconds(vel_test::kWatchdogMs), [&] { return listing->done; }))
        << "the listing hung";
    ASSERT_TRUE(listing->printers);
    EXPECT_TRUE(listing->printers->empty());
    EXPECT_NE(listing->error, "");
  }
}

TEST(PrinterRecord, DestroyUnlinksFromItsList) {
  VelPrinterList list;
  VelPrinter* first = list.append(vel_printer_new("first", false));
  list.append(vel_printer_new("second", true));
  list.append(vel_printer_new("third", true));
  EXPECT_EQ(vel_printer_list_find_default(list)->name, "third");
  vel_printer_destroy(first);
  vel_printer_destroy(nullptr);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.first()->name, "second");
  EXPECT_EQ(vel_printer_list_find_default(VelPrinterList{}), nullptr);
}

}  // namespace
