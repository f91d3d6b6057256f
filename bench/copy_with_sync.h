// The fair reference for a copy that promises its bytes are on disk: one
// process reads and writes in 256 KiB blocks, starts writing back every
// 8 MiB and syncs the file at the end, into a new file. Larger blocks are no
// floor: on a machine whose caches are busy, copying 1 GiB in 1 MiB blocks
// took 2.0-2.3 s where 256 KiB blocks took 0.6-0.8 s, all of it kernel time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

inline bool vel_bench_copy_with_sync(const std::string& source, const std::string& target) {
  constexpr size_t kBlock = 256 << 10;
  constexpr off_t kWritebackStep = 8 << 20;
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> block(kBlock);
  off_t written = 0, started = 0;
  ssize_t n = 0;
  while (ok && (n = read(in, block.data(), block.size())) > 0) {
    ok = write(out, block.data(), static_cast<size_t>(n)) == n;
    written += n;
    if (written - started >= kWritebackStep) {
      sync_file_range(out, started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
  }
  ok = ok && n == 0 && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}
