// Stands in for a program that the suite starts: writes its argument vector,
// argv[0] included, each argument ended by a NUL byte, to the file named by
// VEL_ARGV_RECORDER_OUT. The file appears whole or not at all, so a test can
// wait for it. With VEL_ARGV_RECORDER_DIR instead, each run writes a file
// of its own into that folder, named by its process ID, so that several
// starts can be told apart.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string out;
  if (const char* dir = std::getenv("VEL_ARGV_RECORDER_DIR"); dir != nullptr && dir[0] != '\0') {
    out = std::string(dir) + "/" + std::to_string(getpid());
  } else if (const char* file = std::getenv("VEL_ARGV_RECORDER_OUT"); file != nullptr) {
    out = file;
  }
  if (out.empty()) return 2;
  std::string part = out + ".part" + std::to_string(getpid());
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return 3;
  bool ok = true;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    ok = ok && std::fwrite(arg.c_str(), 1, arg.size() + 1, f) == arg.size() + 1;
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(part.c_str(), out.c_str()) != 0) {
    std::remove(part.c_str());
    return 4;
  }
  return 0;
}
