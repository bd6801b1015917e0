// Temporary directories, whole-file reads and child processes for the tests
// that look at what the library leaves behind.
#ifndef QUILLET_TESTS_TESTFILES_H
#define QUILLET_TESTS_TESTFILES_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#  include <process.h>
#else
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace QuilletTest {

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        // Beside the test (on the same drive, which matters under Wine).
        std::random_device random;
        for (;;) {
            mPath = std::filesystem::current_path() / ("quillet-" + std::to_string(random()));
            if (std::filesystem::create_directory(mPath)) break;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

// How a text written in text mode ends up in a file: Windows writes every
// line feed as a carriage return and a line feed.
inline std::string InTextFile(const std::string& text) {
#ifdef _WIN32
    std::string native;
    for (char c : text) {
        if (c == '\n') native += '\r';
        native += c;
    }
    return native;
#else
    return text;
#endif
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProcessResult {
    int exitStatus = -1;  // -1 unless the child exited normally
    std::string standardOutput;
};

#ifdef _WIN32
// Runs a program in the given directory and collects its standard output.
// The paths are the tests' own, quoted for the command processor.
inline ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
    const std::string absolute = std::filesystem::absolute(program).string();
    std::string command = "\"\"" + absolute + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += "\"";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workingDirectory);
    ProcessResult result;
    if (FILE* pipe = _popen(command.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            result.standardOutput.append(chunk, got);
        }
        result.exitStatus = _pclose(pipe);
    }
    std::filesystem::current_path(previous);
    return result;
}
#else
// Runs a program without a shell, in the given directory, and collects its
// standard output.
inline ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    ProcessResult result;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        result.standardOutput.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}
#endif

}  // namespace QuilletTest

#endif
