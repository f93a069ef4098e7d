// The program where no display can be reached: one line on stderr that says how to run
// it, and exit code 2, never a crash.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1; // a negative signal number if it was killed
    std::string errors;
};

std::string NameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

// Runs the program with this process's environment less any display, plus `extra`,
// whose variables take the place of this process's.
Outcome RunProgram(const std::vector<std::string>& extra) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = NameOf(variable);
        bool replaced = false;
        for (const std::string& other : extra) {
            replaced = replaced || NameOf(other) == name;
        }
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
            !replaced) {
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
        EXPECT_NE(outcome.errors.find("xvfb-run "), std::string::npos) << outcome.errors;
    }
}

// The command the line names starts this very program where it was started: from a build
// tree, which PATH does not reach, its full path; installed, where PATH leads to it, its
// name; and its full path again where PATH leads to another program of that name first.
TEST(NoDisplay, TheLineNamesACommandThatStartsThisProgram) {
    char folder[] = "/tmp/corvane-no-display-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
    const std::string installed = std::string(folder) + "/installed";
    const std::string other = std::string(folder) + "/other";
    ASSERT_EQ(mkdir(installed.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    char* resolved = realpath(CORVANE_PROGRAM, nullptr);
    ASSERT_NE(resolved, nullptr) << std::strerror(errno);
    const std::string program = resolved;
    std::free(resolved);
    ASSERT_EQ(symlink(program.c_str(), (installed + "/corvane").c_str()), 0);
    {
        const int script = open((other + "/corvane").c_str(), O_WRONLY | O_CREAT, 0755);
        ASSERT_GE(script, 0);
        ASSERT_EQ(write(script, "#!/bin/sh\n", 10), 10);
        close(script);
    }

    struct Case {
        const char* what;
        std::string path;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"a build tree", "PATH=/usr/bin:/bin", "xvfb-run " + program},
        {"installed", "PATH=/usr/bin:" + installed + ":/bin", "xvfb-run corvane"},
        {"another corvane first", "PATH=" + other + ":" + installed, "xvfb-run " + program},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Outcome outcome = RunProgram({test.path});
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors;
        EXPECT_EQ(outcome.errors.substr(outcome.errors.rfind(": ") + 2), test.command + "\n");
    }
    unlink((installed + "/corvane").c_str());
    unlink((other + "/corvane").c_str());
    rmdir(installed.c_str());
    rmdir(other.c_str());
    rmdir(folder);
}

} // namespace
