// The program where no display can be reached: one line on stderr that says how to run
// it, and exit code 2, never a crash.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1; // a negative signal number if it was killed
    std::string errors;
};

// Runs the program with this process's environment less any display, plus `extra`.
Outcome RunProgram(const std::vector<std::string>& extra) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
            variables.push_back(variable);
        }
    }
    variables.insert(variables.end(), extra.begin(), extra.end());
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    int errorPipe[2];
    if (pipe(errorPipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errorPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errorPipe[1]);
    char program[] = CORVANE_PROGRAM;
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errorPipe[1]);
    Outcome outcome;
    if (spawned != 0) {
        close(errorPipe[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return outcome;
    }
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(errorPipe[0], buffer, sizeof buffer)) > 0) {
        outcome.errors.append(buffer, static_cast<std::size_t>(count));
    }
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return outcome;
}

TEST(NoDisplay, TheProgramSaysHowToRunItInOneLineAndExitsWithTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        const char* names; // what the line names as unreachable
    };
    const std::vector<Case> cases = {
        {"no display named", {}, "DISPLAY is not set"},
        {"a display nobody serves", {"DISPLAY=:97531"}, "\":97531\""},
        {"a Wayland name only", {"WAYLAND_DISPLAY=corvane-none"}, "DISPLAY is not set"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Outcome outcome = RunProgram(test.extra);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors;
        ASSERT_FALSE(outcome.errors.empty());
        EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << outcome.errors;
        EXPECT_EQ(outcome.errors.rfind("corvane: cannot open its windows", 0), 0u)
            << outcome.errors;
        EXPECT_NE(outcome.errors.find(test.names), std::string::npos) << outcome.errors;
        EXPECT_NE(outcome.errors.find("xvfb-run corvane"), std::string::npos) << outcome.errors;
    }
}

} // namespace
