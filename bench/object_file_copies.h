// Many small object files for the listing benchmarks: one written through the
// writer, the rest copies of its bytes under their own IDs of the same length
// (a safe write each would take minutes at these counts).
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"

// "O0000000", "O0000001", ...: IDs of one length, so a copy is the first
// file's bytes with its ID replaced.
inline std::string vel_bench_object_id(size_t index) {
  char id[32];
  std::snprintf(id, sizeof id, "O%07zu", index);
  return id;
}

// Writes `count` object files of one report each into `folder` as
// "<ID>.velmoranth".
inline bool vel_bench_write_object_file_copies(const std::string& folder, size_t count) {
  if (count == 0) return true;
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, "O0000000");
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Condition");
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
  std::unique_ptr<VelReport> report = vel_report_new();
  vel_uuid_generate(report->identifier);
  report->date = VelDate{2024, 5, 17};
  vel_langstr_set_translation(report->description, "en", "Yearly survey");
  report->signature = "Kim";
  type->reports.append(std::move(report));
  const std::string first = folder + "/O0000000.velmoranth";
  if (!vel_object_file_io_write(*file, first)) return false;
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find("O0000000");
  if (at == std::string::npos) return false;
  for (size_t i = 1; i < count; ++i) {
    const std::string id = vel_bench_object_id(i);
    std::string copy = bytes;
    copy.replace(at, id.size(), id);
    std::ofstream out(folder + "/" + id + ".velmoranth", std::ios::binary);
    out << copy;
    if (!out) return false;
  }
  return true;
}
