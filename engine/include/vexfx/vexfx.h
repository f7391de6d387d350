/* libvexfx: load vexfx modules into any program and run frames through them.
 *
 * An instance is a chain of one or more modules, each loaded as a private copy so that no two instances
 * share module state, with its own 16-bit frame, its own clock and calendar, and (for GL modules) its own
 * rendering thread. Frames come in and go out in the caller's format and size; the engine converts them
 * into the modules' 320 x 240 16-bit frame, fits them (stretch, pad or crop), runs the chain and scales
 * the result back.
 *
 * Every call returns a vexfx_status; on failure vexfx_last_error() gives one line naming the module or
 * value at fault, kept per thread. Instances are handles, never reused: a call on a closed instance
 * answers VEXFX_ERROR_CLOSED. One instance may be used from any thread; calls on one instance are
 * serialised, calls on different instances run in parallel. An instance whose chain has a GL module (or a
 * module the engine's parameter table does not know) makes every call into its modules on a thread of
 * its own, so the caller's current GL context and framebuffers are never touched.
 */
#ifndef VEXFX_VEXFX_H
#define VEXFX_VEXFX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VEXFX_BUILDING_ENGINE)
#define VEXFX_API __attribute__((visibility("default")))
#else
#define VEXFX_API
#endif

#define VEXFX_VERSION_MAJOR 1
#define VEXFX_VERSION_MINOR 0
#define VEXFX_VERSION_PATCH 0

/* The modules' own frame. */
#define VEXFX_FRAME_WIDTH 320
#define VEXFX_FRAME_HEIGHT 240
/* The largest frame side the engine accepts from a caller. */
#define VEXFX_MAX_SIDE 16384

/* The two key codes the modules step their settings with. Only a code's low 8 bits count (456 is 200).
 * Any other code reaches the modules too: most do nothing with it, but a module that keeps a setting
 * across a restart (the time generator's style, the flat wave's wave) takes the kept one on its next key. */
#define VEXFX_KEY_UP 200
#define VEXFX_KEY_DOWN 208

typedef enum vexfx_status {
  VEXFX_OK = 0,
  VEXFX_ERROR_INVALID_ARGUMENT = -1, /* a null pointer, a size, stride, format or value out of range */
  VEXFX_ERROR_NOT_FOUND = -2,        /* no module of that name, no parameter of that name */
  VEXFX_ERROR_NOT_A_MODULE = -3,     /* the file cannot be loaded or lacks an entry point */
  VEXFX_ERROR_CANNOT_RUN = -4,       /* CheckDll answered 0 */
  VEXFX_ERROR_CREATE_FAILED = -5,    /* CeateDll answered 0 */
  VEXFX_ERROR_CLOSED = -6,           /* the instance handle is closed or was never opened */
  VEXFX_ERROR_NO_MEMORY = -7,
  VEXFX_ERROR_REGISTRY = -8,    /* the registry store cannot be locked or written */
  VEXFX_ERROR_INTERRUPTED = -9, /* a wait was cut short by vexfx_interrupt() */
  VEXFX_ERROR_INTERNAL = -10
} vexfx_status;

typedef enum vexfx_pixel_format {
  VEXFX_FORMAT_RGB565 = 0,   /* 16-bit little-endian words, red in the top 5 bits */
  VEXFX_FORMAT_RGB555 = 1,   /* 16-bit little-endian words, bit 15 unused */
  VEXFX_FORMAT_RGBA8888 = 2, /* bytes R, G, B, A */
  VEXFX_FORMAT_BGRA8888 = 3, /* bytes B, G, R, A */
  VEXFX_FORMAT_RGBX8888 = 4, /* bytes R, G, B, x; x is written as 255 */
  VEXFX_FORMAT_BGRX8888 = 5  /* bytes B, G, R, x; x is written as 255 */
} vexfx_pixel_format;

typedef enum vexfx_fit {
  VEXFX_FIT_STRETCH = 0, /* the whole picture into the whole frame, aspect not kept */
  VEXFX_FIT_PAD = 1,     /* the whole picture, aspect kept, black bars */
  VEXFX_FIT_CROP = 2     /* the frame filled, aspect kept, the overhang cut off */
} vexfx_fit;

typedef enum vexfx_module_kind {
  VEXFX_KIND_EFFECT = 0,   /* rewrites the frame it is given */
  VEXFX_KIND_GENERATOR = 1 /* draws a frame of its own; the input is not read */
} vexfx_module_kind;

/* A caller's picture. `stride` is the distance between rows in bytes (at least width x bytes per pixel);
 * rows run top to bottom. Alpha comes out as 255. */
typedef struct vexfx_frame {
  void* data;
  int32_t width;
  int32_t height;
  int32_t stride;
  vexfx_pixel_format format;
} vexfx_frame;

typedef uint64_t vexfx_instance; /* 0 is never a valid instance */

/* ---- messages and version ---- */

/* The last failure of a call on this thread, one line; "" when the last call succeeded. */
VEXFX_API const char* vexfx_last_error(void);
/* "1.0.0" */
VEXFX_API const char* vexfx_version(void);
/* A name for a status ("invalid argument", ...). */
VEXFX_API const char* vexfx_status_name(vexfx_status status);

/* Lines the engine has to say that are not a failure of the call at hand: a wait for the registry lock
 * that lasts, a face that stands in for a missing one, a module that could not be asked. Without a
 * callback they go to standard error. `level` 0 is information, 1 a warning. */
typedef void (*vexfx_log_callback)(int32_t level, const char* line, void* context);
VEXFX_API void vexfx_set_log_callback(vexfx_log_callback callback, void* context);

/* ---- modules ---- */

/* Where modules are looked for, first match winning: each folder of $VEXFX_MODULE_PATH, then the folders
 * added here (in the order added), then the installed modules folder beside the library
 * (<libdir>/vexfx/modules), then the build's modules folder. */
VEXFX_API vexfx_status vexfx_add_module_folder(const char* folder);
/* The search folders as they are now, in that order (whether they exist or not): *count is how many;
 * vexfx_module_folder gives the index-th, zero-terminated and cut to `capacity`. */
VEXFX_API vexfx_status vexfx_module_folders(size_t* count);
VEXFX_API vexfx_status vexfx_module_folder(size_t index, char* folder, size_t capacity);

/* The modules found in the search folders, one per name (the first found), sorted by name: *count is
 * how many; vexfx_module_name gives the index-th name of the same listing. */
VEXFX_API vexfx_status vexfx_list_modules(size_t* count);
VEXFX_API vexfx_status vexfx_module_name(size_t index, char* name, size_t capacity);

/* A name without '/' is looked up in the search folders ("edge" or "edge.so"), never in the current folder
 * ("./edge.so" is that file); anything else is a path.
 * Writes the file's path, zero-terminated and cut to `capacity`, into `path`. */
VEXFX_API vexfx_status vexfx_resolve_module(const char* name_or_path, char* path, size_t capacity);

/* What a module file answers without being created. */
typedef struct vexfx_module_info {
  char name[64];         /* the module's name: its file name without ".so" */
  char display_name[64]; /* what GetPluginName answers */
  vexfx_module_kind kind;
  int32_t type;        /* GetPluginType */
  int32_t version;     /* GetPluginVersion */
  int32_t capability;  /* GetCapabilitySurfaceSize */
  int32_t check_dll;   /* CheckDll with a binding published by this engine; -1 when not asked */
  int32_t native_size; /* 1 when the module can run at the caller's own size */
  int32_t parameter_count;
  char description[256]; /* what the module does, in words */
} vexfx_module_info;

VEXFX_API vexfx_status vexfx_module_info_get(const char* name_or_path, vexfx_module_info* info);
/* The same without asking CheckDll (check_dll reads -1): nothing is published, the registry store is not
 * locked and no GL context is made, so a host that describes every module up front (a plug-in scan)
 * pays one load of each module and nothing else. */
VEXFX_API vexfx_status vexfx_module_describe(const char* name_or_path, vexfx_module_info* info);
/* What the parameter table alone knows of a module by name ("edge", "edge.so" or a path to it), without
 * loading, querying or creating anything (no registry, no GL): name, kind, native_size, parameter_count
 * and description; display_name is the name, and type, version, capability and check_dll are 0. For a
 * host that must describe a module cheaply, at every start or in a plug-in scan. VEXFX_ERROR_NOT_FOUND
 * for a module the table does not know. */
VEXFX_API vexfx_status vexfx_module_table_info(const char* module_name, vexfx_module_info* info);
/* Whether the module (by name, as vexfx_module_table_info takes it) reads the news file, the one
 * vexfx_options.news_file names: *reads is 1 or 0. From the parameter table alone, like the above. */
VEXFX_API vexfx_status vexfx_module_reads_news_file(const char* module_name, int32_t* reads);
/* The module's 20 x 15 thumbnail as 300 RGBA pixels (1200 bytes), rows top to bottom. */
VEXFX_API vexfx_status vexfx_module_thumbnail(const char* name_or_path, uint8_t rgba[1200]);

/* ---- parameters: what the arrow keys change, per module ---- */

typedef struct vexfx_parameter_info {
  char name[32];         /* "level", "speed", "style", ... : lower case, no spaces */
  char label[64];        /* "Threshold level", for a user interface */
  char description[256]; /* what it changes and how up and down move it */
  int32_t minimum;
  int32_t maximum;
  int32_t default_value;          /* the value when the module is loaded */
  int32_t wraps;                  /* 1 when a key steps from one end to the other, 0 when it stops at the ends */
  int32_t value_count;            /* how many values it takes (maximum - minimum + 1 unless listed) */
  const char* const* value_names; /* null, or value_count names ("screen blend", "replace") */
  const int32_t* values;          /* null, or value_count values when they are not minimum..maximum */
  int32_t visible;                /* 0 when it changes nothing in the picture (kept for the key state) */
} vexfx_parameter_info;

/* The parameters of a module by name (no loading needed). `index` from 0 to parameter_count - 1. */
VEXFX_API vexfx_status vexfx_module_parameter(const char* module_name, int32_t index, vexfx_parameter_info* info);

/* ---- instances ---- */

typedef enum vexfx_clock_mode {
  /* timeGetTime reads 1000 + the frame's timestamp in whole milliseconds, and never goes back: a frame
   * earlier than the one before (a seek back, a loop) reads one frame step after it (the last step,
   * at most 1000 ms), and the frames after it count on from there. The calendar keeps the timestamp. */
  VEXFX_CLOCK_FRAME = 0,
  VEXFX_CLOCK_REAL = 1 /* timeGetTime reads the monotonic clock */
} vexfx_clock_mode;

typedef struct vexfx_options {
  uint32_t struct_size;      /* sizeof(vexfx_options): later fields are added at the end */
  vexfx_pixel_format layout; /* the modules' 16-bit layout: VEXFX_FORMAT_RGB565 (default) or RGB555 */
  vexfx_fit fit;             /* default VEXFX_FIT_PAD */
  int32_t native_size;       /* 1: run at the caller's size when every module of the chain can */
  vexfx_clock_mode clock;    /* default VEXFX_CLOCK_FRAME */
  /* The calendar time the generators see: when calendar_locked is 1, calendar_start_s (seconds since
   * 1970) plus the frame's timestamp in whole seconds (rounded down); otherwise the system's calendar
   * clock. */
  int32_t calendar_locked;
  int64_t calendar_start_s;
  /* The folder the modules run in (where the News Generator finds vi_rodo.txt); null: the process's
   * current folder. A folder that cannot be opened fails vexfx_open. */
  const char* workdir;
  /* The news file itself, instead of vi_rodo.txt in the workdir; null: the module's own rule (which
   * creates an empty vi_rodo.txt when there is none). A relative path is taken from the process's current
   * folder at vexfx_open. The engine never creates this file: while it is missing there is no news. */
  const char* news_file;
} vexfx_options;

/* Fills *options with the defaults. */
VEXFX_API void vexfx_options_init(vexfx_options* options);

/* Loads `count` modules (names or paths) as one chain, each a private copy. `options` may be null for the
 * defaults. Nothing is created yet: that happens at vexfx_start or at the first frame. Opening takes no
 * registry lock and makes no GL context, so that a host may open instances while it only scans its plug-ins
 * (the frei0r plug-ins' tests hold the lock while every plug-in opens one). A chain of no
 * module (count 0) only converts and fits frames. */
VEXFX_API vexfx_status vexfx_open(const char* const* modules, size_t count, const vexfx_options* options,
                                  vexfx_instance* instance);
/* Ends the lifecycle if it was started and unloads the modules. The handle is dead afterwards. */
VEXFX_API vexfx_status vexfx_close(vexfx_instance instance);

/* Publishes the binding under the registry lock, asks every CheckDll, calls every CeateDll, then
 * StreamOutPlay. Fails (and releases what it made) when a module cannot run or be created. */
VEXFX_API vexfx_status vexfx_start(vexfx_instance instance);
/* StreamOutStop and ReleaseDll of every module; the next frame or vexfx_start creates them again. */
VEXFX_API vexfx_status vexfx_stop(vexfx_instance instance);
/* StreamOutStop then StreamOutPlay (a seek or a flush): the modules restart their animation, as far as
 * each module's StreamOutPlay restarts it. Both run at the next vexfx_process, with the clock already at
 * that frame's reading. */
VEXFX_API vexfx_status vexfx_restart(vexfx_instance instance);

/* One frame at `timestamp_ms`: the keys queued since the last frame go to the modules, then the chain
 * runs. `input` may be null for a chain that starts with a generator (or to run on the previous frame);
 * `output` may be the same picture as `input`, or null for a caller that reads vexfx_frame_pixels. Sizes
 * of input and output may differ. The frame goes back out with the inverse of the fit it came in with
 * (pad in, crop out; crop in, pad out; stretch both ways), so on an output of the input's shape the
 * picture lands where it came from; a generator's frame goes out with the fit itself. At native size
 * (options.native_size, every module able to, an input of at least 3 x 3) the frame is the input's size. */
VEXFX_API vexfx_status vexfx_process(vexfx_instance instance, int64_t timestamp_ms, const vexfx_frame* input,
                                     const vexfx_frame* output);

/* The modules' own 16-bit frame (320 x 240, or the native size of the last frame), valid until the next
 * call on the instance: a caller that speaks 16 bits at 320 x 240 reads the result here without a copy. */
VEXFX_API vexfx_status vexfx_frame_pixels(vexfx_instance instance, const uint16_t** pixels, int32_t* width,
                                          int32_t* height);

/* A key press for every module of the chain (`module_index` -1) or one of them, delivered before the
 * next frame. Safe from any thread while another runs vexfx_process. */
VEXFX_API vexfx_status vexfx_key(vexfx_instance instance, int32_t module_index, int32_t key_code);

/* Parameters of one module of the chain: the value the instance has reached with its keys, and setting a
 * value by queuing the key presses that reach it (delivered before the next frame). An out-of-range value
 * is refused with VEXFX_ERROR_INVALID_ARGUMENT. */
VEXFX_API vexfx_status vexfx_get_parameter(vexfx_instance instance, int32_t module_index, const char* name,
                                           int32_t* value);
VEXFX_API vexfx_status vexfx_set_parameter(vexfx_instance instance, int32_t module_index, const char* name,
                                           int32_t value);

/* Fit and native size can change between frames. */
VEXFX_API vexfx_status vexfx_set_fit(vexfx_instance instance, vexfx_fit fit);
VEXFX_API vexfx_status vexfx_set_native_size(vexfx_instance instance, int32_t native_size);
/* The largest term of a pixel aspect (vexfx_set_pixel_aspect). */
#define VEXFX_MAX_ASPECT_TERM 10000
/* How wide the caller's pixels are shown against their height, input and output alike: numerator /
 * denominator, each 1 to VEXFX_MAX_ASPECT_TERM (default 1 / 1, square). Pad and crop fit the picture by the shape it is
 * shown at: a 640 x 240 picture of pixels 1 / 2 wide is shown at 4:3 and fills the modules' frame. Can
 * change between frames; a term out of range is VEXFX_ERROR_INVALID_ARGUMENT. */
VEXFX_API vexfx_status vexfx_set_pixel_aspect(vexfx_instance instance, int32_t numerator, int32_t denominator);

/* Cuts short every wait of the engine in progress or to come in this process (the registry lock), so that
 * a host's signal handler can stop a start. Async-signal-safe. Pass 0 to allow waiting again. */
VEXFX_API void vexfx_interrupt(int32_t interrupted);

/* ---- conversions on their own (the same code the instances use) ---- */

/* Converts and scales `source` into `destination` with the fit rule; sizes and formats may differ.
 * Scaling is area-averaging down and bilinear up; same size is a plain conversion. */
VEXFX_API vexfx_status vexfx_convert(const vexfx_frame* source, const vexfx_frame* destination, vexfx_fit fit);

#ifdef __cplusplus
}
#endif

#endif /* VEXFX_VEXFX_H */
