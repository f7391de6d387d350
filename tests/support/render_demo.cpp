// Renders a few frames of a generated picture through each module named on the command line and writes
// the last one to <outdir>/<module>.png.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/support/test_host.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR MODULE...\n", argv[0]);
    return 2;
  }
  const std::string outDir = argv[1];
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string module = argv[i];
    // The try sits inside the loop so that a module that fails is reported and counted while the
    // remaining ones still run.
    try {
      vexfx::test::TestHost host(module);
      if (host.createAndPlay() != 1) throw std::runtime_error("CeateDll returned 0");
      const auto input = vexfx::test::gradientFrame(VEX_RGB565);
      // 90 steps of 33 ms take the module through 2970 ms of fake time; only the last frame is
      // saved.
      for (int frame = 0; frame < 90; ++frame) {
        host.clock.advance(33);
        // The module draws into the same frame surface, so the input is written again each time;
        // otherwise an effect would work on its own previous output.
        host.writeFrame(input);
        host.runFrame();
      }
      const std::string path = outDir + "/" + module + ".png";
      if (!vexfx::test::writeFramePng(path, host.readFrame(), 320, 240, VEX_RGB565)) {
        throw std::runtime_error("cannot write " + path);
      }
      host.module.StreamOutStop();
      host.module.ReleaseDll();
      std::printf("%s\n", path.c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", module.c_str(), error.what());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
