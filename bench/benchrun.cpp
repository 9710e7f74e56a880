// SPDX-License-Identifier: Apache-2.0
// qxbenchrun: times a whole filter process on an input file, several runs,
// with its output going to /dev/null or into a pipe that is drained.
//   qxbenchrun [--pipe] [--runs N] <input file> <program> [arguments...]
// The input is given as the program's standard input. Prints the median wall
// time, the throughput in MB/s of input and the peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
  double seconds;
  long maxRssKb;
  int status;
};

Sample RunOnce(const char* input, char** command, bool toPipe) {
  int in = ::open(input, O_RDONLY);
  int out[2] = {-1, -1};
  if (toPipe) {
    if (::pipe(out) != 0) std::exit(1);
  } else {
    out[1] = ::open("/dev/null", O_WRONLY);
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execv(command[0], command);
    ::_exit(127);
  }
  ::close(in);
  ::close(out[1]);
  std::thread drain;
  if (toPipe) {
    drain = std::thread([fd = out[0]] {
      std::vector<char> buffer(1 << 16);
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    });
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (drain.joinable()) drain.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, usage.ru_maxrss, status};
}

}  // namespace

int main(int argc, char** argv) {
  bool toPipe = false;
  int runs = 5;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--pipe") == 0) toPipe = true;
    else if (std::strcmp(argv[arg], "--runs") == 0 && arg + 1 < argc) runs = std::atoi(argv[++arg]);
  }
  if (argc - arg < 2 || runs < 1) {
    std::fputs("usage: qxbenchrun [--pipe] [--runs N] <input> <program> [args...]\n", stderr);
    return 2;
  }
  const char* input = argv[arg];
  struct stat info{};
  if (::stat(input, &info) != 0) {
    std::perror(input);
    return 1;
  }
  std::vector<Sample> samples;
  for (int i = 0; i < runs; ++i) {
    samples.push_back(RunOnce(input, argv + arg + 1, toPipe));
    if (samples.back().status != 0) {
      std::fprintf(stderr, "run %d ended with status %d\n", i + 1, samples.back().status);
      return 1;
    }
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  const Sample& median = samples[samples.size() / 2];
  long peak = 0;
  for (const Sample& s : samples) peak = std::max(peak, s.maxRssKb);
  double megabytes = static_cast<double>(info.st_size) / 1e6;
  std::printf("%-6s %8.1f MB in %7.3f s (median of %d)  %7.0f MB/s  peak RSS %ld KB\n",
              toPipe ? "pipe" : "null", megabytes, median.seconds, runs,
              megabytes / median.seconds, peak);
  return 0;
}
