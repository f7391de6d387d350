// Every call with an argument it cannot use: a status, one line naming the value, nothing written
// outside the caller's buffers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/engine/engine_test_support.h"

using namespace vexfx::test;

namespace {

// Reads the calling thread's latest message, so it has to run before another library call replaces
// it. A newline anywhere fails the check, a trailing one included.
bool oneLineMentioning(const std::string& word) {
  const std::string message = vexfx_last_error();
  return !message.empty() && message.find('\n') == std::string::npos && message.find(word) != std::string::npos;
}

std::string fixtureModule(const std::string& name) {
  return std::string(VEXFX_FIXTURE_MODULE_DIR) + "/" + name + ".so";
}

}  // namespace

TEST(EngineBadInput, EveryBadArgumentGetsAStatusAndOneLineNamingIt) {
  TempRegistry registry;
  // A chain of one module, so index 0 is the only one that names a module and the index 1 in the
  // key case is the first past the end.
  const vexfx_instance instance = openOrFail({"edge"});
  // Opened and closed again to get a handle that was once valid, unlike the invented number in the
  // "never opened" case.
  const vexfx_instance closed = openOrFail({"edge"});
  ASSERT_EQ(vexfx_close(closed), VEXFX_OK);
  CallerPicture good(320, 240, VEXFX_FORMAT_RGBA8888);
  CallerPicture output(100, 80, VEXFX_FORMAT_BGRA8888, 8);
  // Snapshot taken before the first bad call. The loop compares the output with it after each
  // case.
  const auto untouched = output.pixels();

  // Copies the good frame's description and changes one field, so a refusal can only come from
  // that field. The copies still point at the pixels of `good`, which has to outlive them.
  auto frameWith = [&](const std::function<void(vexfx_frame&)>& change) {
    vexfx_frame frame = good.frame();
    change(frame);
    return frame;
  };
  const vexfx_frame nullData = frameWith([](vexfx_frame& f) { f.data = nullptr; });
  const vexfx_frame zeroWidth = frameWith([](vexfx_frame& f) { f.width = 0; });
  const vexfx_frame negativeHeight = frameWith([](vexfx_frame& f) { f.height = -240; });
  // One past the largest side allowed, the nearest width that must be refused.
  const vexfx_frame hugeWidth = frameWith([](vexfx_frame& f) { f.width = VEXFX_MAX_SIDE + 1; });
  // A row of 320 four-byte pixels needs 1280 bytes; 1279 is one short.
  const vexfx_frame shortStride = frameWith([](vexfx_frame& f) { f.stride = 320 * 4 - 1; });
  // The magnitude is exactly one row, so only the sign is wrong.
  const vexfx_frame negativeStride = frameWith([](vexfx_frame& f) { f.stride = -1280; });
  const vexfx_frame badFormat = frameWith([](vexfx_frame& f) { f.format = static_cast<vexfx_pixel_format>(42); });
  // Used where another argument is the bad one. Those cases expect INVALID_ARGUMENT rather than
  // the NOT_FOUND of an unknown name, so the name must not be what the call reports.
  const char* const notAModule[] = {"x"};
  const std::string notAModulePath = fixtureModule("not_a_module");
  const char* const notAModuleChain[] = {notAModulePath.c_str()};
  const char* const unknownChain[] = {"no_such_module"};
  // Neither a folder nor a FIFO is a module; reading the FIFO would wait for a writer for good.
  char folder[] = "/tmp/vexfx-bad-input-XXXXXX";
  // mkdtemp writes the final name into `folder`, so this has to come before the paths and the
  // expected message that use it.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifoPath = std::string(folder) + "/fifo.so";
  ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
  const char* const fifoChain[] = {fifoPath.c_str()};
  const char* const folderChain[] = {folder};
  vexfx_module_info described;
  const char* const nullName[] = {nullptr};
  // Shared by the cases that try to open something. It starts at 0 and must still be 0 after the
  // loop.
  vexfx_instance made = 0;
  vexfx_options tooBig;
  vexfx_options_init(&tooBig);
  // Claims eight bytes more than the struct has, as a caller built against a longer one would. The
  // other fields keep their initial values, so the size alone is at fault.
  tooBig.struct_size = sizeof(vexfx_options) + 8;
  vexfx_options badLayout;
  vexfx_options_init(&badLayout);
  // A format that is valid for a caller's picture, as `good` shows, but not as the layout modules
  // work in.
  badLayout.layout = VEXFX_FORMAT_RGBA8888;
  vexfx_options badWorkdir;
  vexfx_options_init(&badWorkdir);
  // Its case opens an empty chain, so no module name can be the cause of the refusal.
  badWorkdir.workdir = "/no/such/folder";
  int32_t value = 0;

  // One row for each bad call: a label, the call, the status it must return and a word its message
  // must hold. The lambdas capture by reference and run later in the loop, so the frames, options
  // and paths above have to stay alive and unchanged until then. The word ties the message to the
  // argument's role: the short stride frame passed as the output must be reported as "output",
  // while the same frame passed as the input must be reported as "stride".
  const struct {
    const char* what;
    std::function<vexfx_status()> call;
    vexfx_status status;
    const char* mentions;
  } cases[] = {
      {"null input data", [&] { return vexfx_process(instance, 0, &nullData, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "input"},
      {"zero width", [&] { return vexfx_process(instance, 0, &zeroWidth, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "width"},
      {"negative height", [&] { return vexfx_process(instance, 0, &negativeHeight, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "height"},
      {"too wide", [&] { return vexfx_process(instance, 0, &hugeWidth, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "width"},
      {"stride smaller than a row", [&] { return vexfx_process(instance, 0, &shortStride, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "stride"},
      {"negative stride", [&] { return vexfx_process(instance, 0, &negativeStride, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "stride"},
      {"unknown format", [&] { return vexfx_process(instance, 0, &badFormat, &output.frame()); },
       VEXFX_ERROR_INVALID_ARGUMENT, "format"},
      {"bad output", [&] { return vexfx_process(instance, 0, &good.frame(), &shortStride); },
       VEXFX_ERROR_INVALID_ARGUMENT, "output"},
      {"closed instance", [&] { return vexfx_process(closed, 0, &good.frame(), &output.frame()); }, VEXFX_ERROR_CLOSED,
       "closed"},
      {"never opened", [&] { return vexfx_start(123456789); }, VEXFX_ERROR_CLOSED, "123456789"},
      {"unknown module", [&] { return vexfx_open(unknownChain, 1, nullptr, &made); }, VEXFX_ERROR_NOT_FOUND,
       "no_such_module"},
      {"not a module", [&] { return vexfx_open(notAModuleChain, 1, nullptr, &made); }, VEXFX_ERROR_NOT_A_MODULE,
       "not_a_module"},
      {"a FIFO for a module", [&] { return vexfx_open(fifoChain, 1, nullptr, &made); }, VEXFX_ERROR_NOT_A_MODULE,
       "fifo.so"},
      {"a FIFO described", [&] { return vexfx_module_describe(fifoPath.c_str(), &described); },
       VEXFX_ERROR_NOT_A_MODULE, "fifo.so"},
      {"a folder for a module", [&] { return vexfx_open(folderChain, 1, nullptr, &made); }, VEXFX_ERROR_NOT_A_MODULE,
       folder},
      {"null module list", [&] { return vexfx_open(nullptr, 1, nullptr, &made); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "modules"},
      {"null module name", [&] { return vexfx_open(nullName, 1, nullptr, &made); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "module 0"},
      {"null instance out", [&] { return vexfx_open(notAModule, 1, nullptr, nullptr); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "instance"},
      {"options from a newer library", [&] { return vexfx_open(notAModule, 1, &tooBig, &made); },
       VEXFX_ERROR_INVALID_ARGUMENT, "struct_size"},
      {"8-bit module layout", [&] { return vexfx_open(notAModule, 1, &badLayout, &made); },
       VEXFX_ERROR_INVALID_ARGUMENT, "layout"},
      {"missing workdir", [&] { return vexfx_open(nullptr, 0, &badWorkdir, &made); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "/no/such/folder"},
      {"key to no such module", [&] { return vexfx_key(instance, 1, VEXFX_KEY_UP); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "module index 1"},
      {"parameter of no such module", [&] { return vexfx_get_parameter(instance, 3, "level", &value); },
       VEXFX_ERROR_INVALID_ARGUMENT, "module index 3"},
      {"no such parameter", [&] { return vexfx_get_parameter(instance, 0, "no_such_parameter", &value); },
       VEXFX_ERROR_NOT_FOUND, "no_such_parameter"},
      {"null parameter name", [&] { return vexfx_set_parameter(instance, 0, nullptr, 1); },
       VEXFX_ERROR_INVALID_ARGUMENT, "name"},
      {"null value out", [&] { return vexfx_get_parameter(instance, 0, "level", nullptr); },
       VEXFX_ERROR_INVALID_ARGUMENT, "value"},
      {"bad fit", [&] { return vexfx_set_fit(instance, static_cast<vexfx_fit>(7)); }, VEXFX_ERROR_INVALID_ARGUMENT,
       "fit 7"},
      {"null frame pointers", [&] { return vexfx_frame_pixels(instance, nullptr, nullptr, nullptr); },
       VEXFX_ERROR_INVALID_ARGUMENT, "pixels"},
      {"module info of nothing", [&] { return vexfx_module_info_get("no_such_module", nullptr); },
       VEXFX_ERROR_INVALID_ARGUMENT, "info"},
      {"parameters of an unknown module",
       [&] {
         vexfx_parameter_info info;
         return vexfx_module_parameter("no_such_module", 0, &info);
       },
       VEXFX_ERROR_NOT_FOUND, "no_such_module"},
      {"table info of an unknown module",
       [&] {
         vexfx_module_info info;
         return vexfx_module_table_info("no_such_module", &info);
       },
       VEXFX_ERROR_NOT_FOUND, "no_such_module"},
      {"table info into nothing", [&] { return vexfx_module_table_info("edge", nullptr); },
       VEXFX_ERROR_INVALID_ARGUMENT, "info"},
      {"conversion of nothing", [&] { return vexfx_convert(&nullData, &output.frame(), VEXFX_FIT_PAD); },
       VEXFX_ERROR_INVALID_ARGUMENT, "source"},
  };
  for (const auto& c : cases) {
    // The call comes first, because the message checked below is the one it leaves behind.
    EXPECT_EQ(c.call(), c.status) << c.what << ": " << vexfx_last_error();
    EXPECT_TRUE(oneLineMentioning(c.mentions))
        << c.what << ": '" << vexfx_last_error() << "' should name " << c.mentions;
    // Compared after every case, even those that never receive the output, so a stray write is
    // pinned to the call that made it.
    EXPECT_EQ(output.pixels(), untouched) << c.what << ": the output was written";
    EXPECT_TRUE(output.guardsIntact()) << c.what;
  }
  EXPECT_EQ(made, 0u) << "a failed open hands out no handle";
  // The FIFO goes first, since rmdir removes only an empty folder.
  unlink(fifoPath.c_str());
  rmdir(folder);
  // A good call clears the message.
  ASSERT_EQ(vexfx_process(instance, 0, &good.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
  // The loop's last case left a message, so an empty one here comes from the good call. That call
  // also shows the instance still works after the refusals.
  EXPECT_STREQ(vexfx_last_error(), "");
  EXPECT_TRUE(output.guardsIntact());
  vexfx_close(instance);
}

TEST(EngineBadInput, TheLastErrorIsKeptPerThread) {
  TempRegistry registry;
  const char* const unknown[] = {"no_such_module"};
  vexfx_instance made = 0;
  ASSERT_EQ(vexfx_open(unknown, 1, nullptr, &made), VEXFX_ERROR_NOT_FOUND);
  // Starts with a text the library would not give, so an empty result proves that the thread ran
  // and read its own message.
  std::string otherThread = "unset";
  // The message is copied into the string inside the thread, while that thread's storage still
  // exists, and join makes the copy visible here before it is compared.
  std::thread([&] { otherThread = vexfx_last_error(); }).join();
  EXPECT_EQ(otherThread, "");
  // The other thread's read must not have cleared this thread's message.
  EXPECT_NE(std::string(vexfx_last_error()).find("no_such_module"), std::string::npos);
}

// One open instance takes all 25 pairs of input and output size, so it also has to cope with the
// picture size changing between calls.
TEST(EngineBadInput, ASmallOutputOrInputOfAnySizeIsReadAndWrittenInsideItsRows) {
  TempRegistry registry;
  const vexfx_instance instance = openOrFail({"smooth"});
  // A single pixel, odd widths, and strips one pixel wide or three high. Paired with each other
  // they force both enlarging and shrinking: 1x1 into 700x3 stretches, 333x241 into 3x2 shrinks.
  const int32_t sizes[][2] = {{1, 1}, {3, 2}, {333, 241}, {1, 500}, {700, 3}};
  for (const auto& in : sizes) {
    for (const auto& out : sizes) {
      CallerPicture input(in[0], in[1], VEXFX_FORMAT_RGBX8888, 3);
      fillRepresentable(input, 4);
      // Two bytes a pixel against the input's four, so a row length taken from the wrong picture
      // would be off by a factor of two. At width 333 a row is 666 bytes, not a multiple of four,
      // which would expose code that writes whole 32-bit words past the end.
      CallerPicture output(out[0], out[1], VEXFX_FORMAT_RGB555, 6);
      ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
      // The input is checked as well, since a write around its rows would be just as wrong as one
      // around the output's.
      EXPECT_TRUE(input.guardsIntact()) << in[0] << "x" << in[1];
      EXPECT_TRUE(output.guardsIntact()) << in[0] << "x" << in[1] << " into " << out[0] << "x" << out[1];
    }
  }
  vexfx_close(instance);
}
