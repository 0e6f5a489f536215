#ifndef VORLUND_BENCH_WINDOW_BENCH_ARGS_H_
#define VORLUND_BENCH_WINDOW_BENCH_ARGS_H_

// The command line of both window benches: [--jobs=N] DIR, N from 1 to
// kMaxJobs (0 when not given: the window's own setting). Anything else
// ends the program with a usage message and status 2.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/jobs.h"

namespace vorlund::bench {

struct WindowBenchArgs {
  int jobs = 0;
  std::string dir;
};

inline WindowBenchArgs ParseWindowBenchArgs(
    const char* program, const std::vector<std::string>& args) {
  auto usage = [program] {
    std::fprintf(stderr, "usage: %s [--jobs=N] DIR (N from 1 to %d)\n",
                 program, kMaxJobs);
    std::exit(2);
  };
  WindowBenchArgs parsed;
  bool have_dir = false;
  for (const std::string& arg : args) {
    if (arg.rfind("--jobs=", 0) == 0) {
      const char* text = arg.c_str() + 7;
      char* end;
      const long value = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || value < 1 || value > kMaxJobs) {
        usage();
      }
      parsed.jobs = static_cast<int>(value);
    } else if (arg.empty() || arg[0] == '-' || have_dir) {
      usage();
    } else {
      parsed.dir = arg;
      have_dir = true;
    }
  }
  if (!have_dir) usage();
  return parsed;
}

}  // namespace vorlund::bench

#endif  // VORLUND_BENCH_WINDOW_BENCH_ARGS_H_
