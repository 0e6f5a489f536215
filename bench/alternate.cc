// alternate: times two commands side by side, in alternating runs, and
// prints the median of the per-round ratios. Alternation spreads the noise
// of a shared machine over both commands alike; the median drops the rounds
// that the noise hit hardest.
//
//   alternate [--rounds=R] [--budget=S] [--pause=S] [--no-warm-up]
//             [--repeat-a=K] [--repeat-b=K] [--a-output=FILE]
//             --a CMD ARGS... --b CMD ARGS...
//
// Each command runs once untimed first, to warm the page cache (not with
// --no-warm-up, when the caller has run them already). A round runs A then
// B, the next B then A; a round's time is the mean of its K runs.
//
// --budget: once the timed rounds have taken S seconds, stop after the
// current round, but never before 3 rounds; so a slow command still gets a
// median of three, and a fast one all R rounds.
// --pause: wait S seconds before every run, so that what one run left in a
// cache that expires (the names and attributes of a network share) has
// expired before the next one starts.
// Two times are taken: wall time, and CPU time (user + system of the child).
// Both programs only compute and make system calls on a warm cache, so on an
// idle machine the two agree; on a busy one the wall time also counts the
// waits for a core, which belong to the other programs, and the CPU time is
// the steadier measure of the work itself.
//
// Standard output goes to /dev/null, or A's to FILE. When A prints
// "seconds=<s>" (a program that times its own run), the ratio of those
// seconds to B's wall time is reported too. Exit statuses 0 and 1 count as
// success (1 means "findings" to dbfcheck); anything else stops with the
// command's standard error shown.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<std::string> args;
  int repeat = 1;
  std::string output = "/dev/null";
};

struct Sample {
  double wall = 0;
  double cpu = 0;   // user + system of the child
  double self = 0;  // the seconds= the command printed, or 0
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "alternate: %s\n", message.c_str());
  std::exit(2);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Sample RunOnce(const Command& command, const std::string& err_path,
               double pause) {
  if (pause > 0) {
    timespec ts{static_cast<time_t>(pause),
                static_cast<long>((pause - static_cast<time_t>(pause)) * 1e9)};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   command.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : command.args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  const double start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    Die("cannot start " + command.args[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Die("wait4 failed");
  Sample sample;
  sample.wall = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s", Slurp(err_path).c_str());
    Die(command.args[0] + " failed (status " + std::to_string(status) + ")");
  }
  sample.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
               usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  if (command.output != "/dev/null") {
    const std::string out = Slurp(command.output);
    const size_t at = out.rfind("seconds=");
    if (at != std::string::npos) {
      sample.self = std::strtod(out.c_str() + at + 8, nullptr);
    }
  }
  return sample;
}

Sample Run(const Command& command, const std::string& err_path, double pause) {
  Sample total;
  for (int i = 0; i < command.repeat; ++i) {
    const Sample s = RunOnce(command, err_path, pause);
    total.wall += s.wall;
    total.cpu += s.cpu;
    total.self += s.self;
  }
  total.wall /= command.repeat;
  total.cpu /= command.repeat;
  total.self /= command.repeat;
  return total;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: alternate [--rounds=R] [--budget=S] [--pause=S]"
               " [--no-warm-up] [--repeat-a=K] [--repeat-b=K]"
               " [--a-output=FILE] --a CMD... --b CMD...\n");
  std::exit(2);
}

// A number of seconds, not negative; anything else is a usage error.
double Seconds(const char* text) {
  char* end;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0)) Usage();
  return value;
}

constexpr int kLeastRounds = 3;  // with a budget: the least for a median

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  double budget = 0;  // 0: all rounds
  double pause = 0;
  bool warm_up = true;
  Command a, b;
  Command* current = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--a") {
      current = &a;
    } else if (arg == "--b") {
      current = &b;
    } else if (current != nullptr) {
      current->args.emplace_back(arg);
    } else if (arg.starts_with("--rounds=")) {
      rounds = std::atoi(argv[i] + 9);
    } else if (arg.starts_with("--budget=")) {
      budget = Seconds(argv[i] + 9);
    } else if (arg.starts_with("--pause=")) {
      pause = Seconds(argv[i] + 8);
    } else if (arg == "--no-warm-up") {
      warm_up = false;
    } else if (arg.starts_with("--repeat-a=")) {
      a.repeat = std::atoi(argv[i] + 11);
    } else if (arg.starts_with("--repeat-b=")) {
      b.repeat = std::atoi(argv[i] + 11);
    } else if (arg.starts_with("--a-output=")) {
      a.output = argv[i] + 11;
    } else {
      Usage();
    }
  }
  if (a.args.empty() || b.args.empty() || rounds < 1 || a.repeat < 1 ||
      b.repeat < 1) {
    Usage();
  }
  char err_template[] = "/tmp/alternate-err-XXXXXX";
  const int err_fd = mkstemp(err_template);
  if (err_fd < 0) Die("mkstemp failed");
  close(err_fd);
  const std::string err_path = err_template;

  if (warm_up) {
    RunOnce(a, err_path, pause);  // untimed
    RunOnce(b, err_path, pause);
  }
  const double start = Now();
  std::vector<double> walls_a, walls_b, cpus_a, cpus_b, ratios, cpu_ratios,
      self_ratios;
  for (int round = 1; round <= rounds; ++round) {
    if (budget > 0 && round > kLeastRounds && Now() - start >= budget) break;
    Sample sa, sb;
    if (round % 2) {
      sa = Run(a, err_path, pause);
      sb = Run(b, err_path, pause);
    } else {
      sb = Run(b, err_path, pause);
      sa = Run(a, err_path, pause);
    }
    walls_a.push_back(sa.wall);
    walls_b.push_back(sb.wall);
    cpus_a.push_back(sa.cpu);
    cpus_b.push_back(sb.cpu);
    ratios.push_back(sa.wall / sb.wall);
    cpu_ratios.push_back(sb.cpu > 0 ? sa.cpu / sb.cpu : 0);
    self_ratios.push_back(sa.self / sb.wall);
    std::printf(
        "round %d a=%.4f b=%.4f ratio=%.4f a_cpu=%.4f b_cpu=%.4f "
        "cpu_ratio=%.4f",
        round, sa.wall, sb.wall, ratios.back(), sa.cpu, sb.cpu,
        cpu_ratios.back());
    if (sa.self > 0) {
      std::printf(" a_self=%.4f self_ratio=%.4f", sa.self, self_ratios.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf(
      "median a=%.4f b=%.4f ratio=%.4f a_cpu=%.4f b_cpu=%.4f "
      "cpu_ratio=%.4f self_ratio=%.4f rounds=%zu\n",
      Median(walls_a), Median(walls_b), Median(ratios), Median(cpus_a),
      Median(cpus_b), Median(cpu_ratios), Median(self_ratios), ratios.size());
  unlink(err_path.c_str());
  return 0;
}
