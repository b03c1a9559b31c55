// The main program of every benchmark: the process is attached to the
// platform for the whole run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "bench_main.h"
#include "sys/sys.h"

// A benchmark that needs more of the platform defines its own.
__attribute__((weak)) void BenchSetUp() {}
__attribute__((weak)) void BenchTearDown() {}

// Attaches the process before BenchSetUp, so the hooks can create application objects, and
// detaches only after BenchTearDown. BenchSetUp runs before the benchmarks are initialized and
// run, so benchmarks it registers at run time are known by then. The result is always 0, whatever
// the benchmarks report.
int main(int argc, char **argv) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  BenchSetUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BenchTearDown();
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return 0;
}

bool RunProgram(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
                std::string *output) {
  int pipeFds[2] = {-1, -1};
  // With O_CLOEXEC the pipe's ends are not inherited by the child. Only the dup2 copy on
  // descriptor 1 survives, because a dup2 copy does not keep the close-on-exec flag.
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // argv and envp need non-const char pointers, so the strings are copied first.
  std::vector<std::string> args = arguments, env = environment;
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // The parent's write end is closed before reading. Otherwise read would never see end of file,
    // because a writer would still be open.
    close(pipeFds[1]);
    output->clear();
    char buffer[4096];
    // Output is read to end of file before waitpid, so a child that writes more than the pipe
    // holds is not left blocked. Nothing is read when the spawn failed.
    for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output->append(buffer, n);
    close(pipeFds[0]);
  }
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, or one that exits with a nonzero status, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeBenchFolder(const char *prefix) {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name. An
  // empty TMPDIR falls back to /tmp.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}
