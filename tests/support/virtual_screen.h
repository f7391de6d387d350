// A virtual X server (Xvfb) of a test's own, on a display number it chooses itself (-displayfd), ready to
// take clients once the number has come back, for as long as the object lives. -noreset matters: by
// default the server starts a new generation when its last client goes (SDL opens and closes a probe
// connection before the real one), writes its display number again, finds the pipe closed and exits, so
// under load a client was refused half a second after the server had said it was ready.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vexfx::test {

class VirtualScreen {
 public:
  explicit VirtualScreen(const char* screen = "800x600x24") {
    char logPattern[] = "/tmp/vexfx-xvfb-log-XXXXXX";
    const int log = mkstemp(logPattern);
    if (log < 0) return;
    logPath_ = logPattern;
    int fds[2];
    if (pipe(fds) != 0) {
      close(log);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes takes its server with it
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(log, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(log);
    close(fds[1]);
    // The number and a newline, written once the server is ready; EOF first means it did not start.
    std::string number;
    char c = 0;
    for (;;) {
      const ssize_t got = read(fds[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!logPath_.empty()) unlink(logPath_.c_str());
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::string& display() const { return display_; }
  // What the server said on stderr, for a failure report.
  std::string log() const {
    std::ifstream in(logPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string logPath_;
};

}  // namespace vexfx::test
