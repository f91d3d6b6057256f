// A korrin source of files held in memory, for the engine's tests and its
// fuzz target.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "printing/korrin/korrin.h"

struct KorrinMemorySource {
  std::map<std::string, std::string> files;
  korrin_source source;

  KorrinMemorySource() {
    source.data = this;
    source.copy_to_file = [](korrin_source* self, FILE* file, const std::string& name) {
      auto& stored = static_cast<KorrinMemorySource*>(self->data)->files;
      auto found = stored.find(name);
      if (found == stored.end()) {
        korrin_set_error("No such file.\n");
        return false;
      }
      return std::fwrite(found->second.data(), 1, found->second.size(), file) ==
             found->second.size();
    };
  }
  KorrinMemorySource(const KorrinMemorySource&) = delete;
  KorrinMemorySource& operator=(const KorrinMemorySource&) = delete;
};
