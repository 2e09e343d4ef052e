// zqview run as the user runs it, for the benchmarks that time the program itself: the path
// of the one built beside them is ZQ_BENCH_ZQVIEW.
#ifndef ZQ_BENCH_ZQVIEW_PROCESS_HPP
#define ZQ_BENCH_ZQVIEW_PROCESS_HPP

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zq_bench {

// Runs zqview with the arguments, its standard streams on /dev/null: whether it ended with 0.
// usage, when given, receives what the process used (its page faults; not its peak of memory,
// which counts the caller's, whose memory the spawned child shares until it runs zqview).
inline bool run_zqview(const std::vector<std::string> &arguments, rusage *usage = nullptr) {
    std::vector<char *> argv;
    std::string program = ZQ_BENCH_ZQVIEW;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    rusage used{};
    const bool ended = wait4(child, &status, 0, &used) == child;
    if (usage != nullptr) *usage = used;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zq_bench

#endif
