// vexfx run as its users run it, for the tests of the program: a separate process, its files, its exit
// status and its one-line errors.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"

namespace vexfx::cli_test {

namespace fs = std::filesystem;
using namespace vexfx::test;

inline constexpr size_t kFramePixels = 320 * 240;
inline constexpr size_t kFrameBytes = kFramePixels * 2;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Result {
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
  std::string out, err;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::vector<uint16_t> readFrames(const fs::path& path) {
  const std::string bytes = readFile(path);
  std::vector<uint16_t> pixels(bytes.size() / 2);
  std::memcpy(pixels.data(), bytes.data(), pixels.size() * 2);
  return pixels;
}

// Forks vexfx with the arguments; the child waits until `gate` (if given) is closed before it starts.
// `gate` is a pipe whose read end the child waits on; it closes its copy of the write end first.
inline pid_t spawn(const std::vector<std::string>& args, const Environment& env, const fs::path& outPath,
                   const fs::path& errPath, const int* gate = nullptr, const fs::path& workingDir = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
  if (gate != nullptr) {
    close(gate[1]);
    char byte;
    while (read(gate[0], &byte, 1) > 0) {
    }
    close(gate[0]);
  }
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(VEXFX_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(VEXFX_PROGRAM, argv.data());
  _exit(127);
}

// The result of a process that has ended with `status`, and what it wrote.
inline Result resultOf(int status, const fs::path& outPath, const fs::path& errPath) {
  Result result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

inline Result finish(pid_t pid, const fs::path& outPath, const fs::path& errPath) {
  int status = 0;
  waitpid(pid, &status, 0);
  return resultOf(status, outPath, errPath);
}

// Waits up to `limit` for the process to end; kills it and fails if it does not.
inline Result finishWithin(pid_t pid, const fs::path& outPath, const fs::path& errPath,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "vexfx did not end within " << limit.count() << " ms";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return resultOf(status, outPath, errPath);
}

// Polls `path` until it holds `text`, for up to twenty seconds.
inline bool waitForText(const fs::path& path, const std::string& text) {
  for (int wait = 0; wait < 2000; ++wait) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each test works in a folder of its own, with a registry of its own that its vexfx processes inherit.
class Vexfx : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexfx-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    logPath = dir / "calls.log";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  Result run(const std::vector<std::string>& args, Environment env = {}, const fs::path& workingDir = {}) {
    env.emplace_back("VEXFX_RECORDER_LOG", logPath.string());
    const fs::path out = dir / "stdout", err = dir / "stderr";
    return finish(spawn(args, env, out, err, nullptr, workingDir), out, err);
  }

  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(logPath));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path writeRaw(const std::string& name, const std::vector<uint16_t>& pixels) {
    writeFile(dir / name, pixels.data(), pixels.size() * 2);
    return dir / name;
  }

  static std::string fixture(const std::string& name) {
    return std::string(VEXFX_FIXTURE_MODULE_DIR) + "/" + name + ".so";
  }

  TempRegistry registry;
  fs::path dir;
  fs::path logPath;  // where the recorder modules write their calls
};

inline std::string ffprobe(const fs::path& file, const std::string& entries) {
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                              " -of default=noprint_wrappers=1 '" + file.string() + "' 2>&1";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

// Lines of text, without the last newline.
inline int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace vexfx::cli_test
