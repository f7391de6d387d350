/* What MLT's frei0r module does with a filter whose threads property is n > 1: one instance of
 * width x (height / n), called on the n horizontal slices of each frame with the frame pointers a slice
 * apart, all on the same time. Built as libmltfrei0r_slicer.so, so that the plug-in sees a caller whose file
 * is MLT's frei0r module, as in MLT. */
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

typedef void (*update_fn)(void* instance, double time, const uint32_t* in, uint32_t* out);

struct slice_job {
  update_fn update;
  void* instance;
  double time;
  const uint32_t* in;
  uint32_t* out;
};

static volatile int calls;

static void run_slice(const struct slice_job* job) {
  job->update(job->instance, job->time, job->in, job->out);
  ++calls; /* after the call, so that it is no tail call and the plug-in sees this file as its caller */
}

static void* slice_thread(void* job) {
  run_slice((const struct slice_job*)job);
  return NULL;
}

/* One frame on `count` slices, one after the other or each on a thread of its own. A null `in` (a source)
 * is offset like the others, as MLT does. */
__attribute__((visibility("default"))) void slicer_run(update_fn update, void* instance, double time,
                                                       const uint32_t* in, uint32_t* out, int width, int height,
                                                       int count, int concurrent) {
  struct slice_job jobs[16];
  pthread_t threads[16];
  if (count > 16) count = 16;
  const size_t slice = (size_t)width * (size_t)(height / count);
  for (int i = 0; i < count; ++i) {
    jobs[i].update = update;
    jobs[i].instance = instance;
    jobs[i].time = time;
    jobs[i].in = (const uint32_t*)((uintptr_t)in + i * slice * 4);
    jobs[i].out = out + i * slice;
    if (!concurrent) run_slice(&jobs[i]);
  }
  if (!concurrent) return;
  for (int i = 0; i < count; ++i) pthread_create(&threads[i], NULL, slice_thread, &jobs[i]);
  for (int i = 0; i < count; ++i) pthread_join(threads[i], NULL);
}
