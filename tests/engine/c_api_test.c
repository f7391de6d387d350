/* libvexfx from C, through its installed header and pkg-config alone: two instances of raster_scroll
 * in one process, one of them keyed, give two different pictures of the same input; an instance keyed
 * like the first gives the first's picture again, so the difference is the key's and nothing else. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vexfx/vexfx.h>

#define WIDTH 160
#define HEIGHT 120
#define FRAMES 12

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s (%s)\n", what, vexfx_last_error());
    ++failures;
  }
}

/* A picture of 16-bit-representable colours with detail in every line. */
static void fillInput(unsigned char* rgba) {
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      unsigned char* p = rgba + (y * WIDTH + x) * 4;
      p[0] = (unsigned char)(((x * 7) & 0xF8) | (((x * 7) & 0xF8) >> 5));
      p[1] = (unsigned char)(((y * 5 + x) & 0xFC) | (((y * 5 + x) & 0xFC) >> 6));
      p[2] = (unsigned char)((((x ^ y) * 3) & 0xF8) | ((((x ^ y) * 3) & 0xF8) >> 5));
      p[3] = 255;
    }
  }
}

/* Runs FRAMES frames of the input through `instance`, keying it up `ups` times before frame 2, and leaves
 * the last output in `out`. */
static void run(vexfx_instance instance, int ups, const unsigned char* input, unsigned char* out) {
  vexfx_frame in = {(void*)input, WIDTH, HEIGHT, WIDTH * 4, VEXFX_FORMAT_RGBA8888};
  vexfx_frame result = {out, WIDTH, HEIGHT, WIDTH * 4, VEXFX_FORMAT_RGBA8888};
  for (int frame = 0; frame < FRAMES; ++frame) {
    if (frame == 2) {
      for (int k = 0; k < ups; ++k) expect(vexfx_key(instance, -1, VEXFX_KEY_UP) == VEXFX_OK, "vexfx_key");
    }
    expect(vexfx_process(instance, frame * 200, &in, &result) == VEXFX_OK, "vexfx_process");
  }
}

int main(void) {
  char registry[] = "/tmp/vexfx-c-api-XXXXXX";
  if (mkdtemp(registry) == NULL) return 1;
  setenv("VEXFX_REGISTRY", registry, 1);

  const size_t bytes = (size_t)WIDTH * HEIGHT * 4;
  unsigned char* input = malloc(bytes);
  unsigned char* plain = malloc(bytes);
  unsigned char* keyed = malloc(bytes);
  unsigned char* again = malloc(bytes);
  if (input == NULL || plain == NULL || keyed == NULL || again == NULL) return 1;
  fillInput(input);

  const char* chain[] = {"raster_scroll"};
  vexfx_options options;
  vexfx_options_init(&options);
  vexfx_instance first = 0, second = 0, third = 0;
  expect(vexfx_open(chain, 1, &options, &first) == VEXFX_OK, "vexfx_open first");
  expect(vexfx_open(chain, 1, NULL, &second) == VEXFX_OK, "vexfx_open second");
  expect(first != 0 && second != 0 && first != second, "two distinct handles");

  /* Both open at once, run frame by frame side by side. */
  vexfx_frame in = {input, WIDTH, HEIGHT, WIDTH * 4, VEXFX_FORMAT_RGBA8888};
  vexfx_frame outPlain = {plain, WIDTH, HEIGHT, WIDTH * 4, VEXFX_FORMAT_RGBA8888};
  vexfx_frame outKeyed = {keyed, WIDTH, HEIGHT, WIDTH * 4, VEXFX_FORMAT_RGBA8888};
  for (int frame = 0; frame < FRAMES; ++frame) {
    if (frame == 2) {
      for (int k = 0; k < 3; ++k) expect(vexfx_key(second, 0, VEXFX_KEY_UP) == VEXFX_OK, "vexfx_key");
    }
    expect(vexfx_process(first, frame * 200, &in, &outPlain) == VEXFX_OK, "vexfx_process first");
    expect(vexfx_process(second, frame * 200, &in, &outKeyed) == VEXFX_OK, "vexfx_process second");
  }
  expect(memcmp(plain, keyed, bytes) != 0, "the keyed instance shows another picture");
  expect(memcmp(plain, input, bytes) != 0, "the effect changed the picture");

  /* A third instance, keyed as the second was, alone: the second's picture. */
  expect(vexfx_open(chain, 1, NULL, &third) == VEXFX_OK, "vexfx_open third");
  run(third, 3, input, again);
  expect(memcmp(again, keyed, bytes) == 0, "the same keys give the same picture");

  expect(vexfx_close(first) == VEXFX_OK, "vexfx_close first");
  expect(vexfx_close(second) == VEXFX_OK, "vexfx_close second");
  expect(vexfx_close(third) == VEXFX_OK, "vexfx_close third");
  expect(vexfx_process(first, 0, &in, &outPlain) == VEXFX_ERROR_CLOSED, "a closed instance answers CLOSED");
  expect(strlen(vexfx_last_error()) > 0, "with a message");

  free(input);
  free(plain);
  free(keyed);
  free(again);
  char command[64];
  snprintf(command, sizeof command, "rm -rf '%s'", registry);
  if (system(command) != 0) fprintf(stderr, "could not remove %s\n", registry);
  if (failures == 0) printf("libvexfx %s from C: ok\n", vexfx_version());
  return failures == 0 ? 0 : 1;
}
