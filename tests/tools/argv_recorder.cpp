// Stands in for a program that the suite starts: writes its argument vector,
// argv[0] included, each argument ended by a NUL byte, to the file named by
// VEL_ARGV_RECORDER_OUT. The file appears whole or not at all, so a test can
// wait for it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("VEL_ARGV_RECORDER_OUT");
  if (out == nullptr || out[0] == '\0') return 2;
  std::string part = std::string(out) + ".part" + std::to_string(getpid());
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return 3;
  bool ok = true;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    ok = ok && std::fwrite(arg.c_str(), 1, arg.size() + 1, f) == arg.size() + 1;
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(part.c_str(), out) != 0) {
    std::remove(part.c_str());
    return 4;
  }
  return 0;
}
