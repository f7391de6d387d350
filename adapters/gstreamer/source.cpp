// The generator elements: an abstract GstPushSrc, GstVexfxSource, that draws one frame per buffer at the
// negotiated rate, live or not, and one subtype per generator module.
#include <gst/base/gstpushsrc.h>
#include <gst/video/gstvideopool.h>

#include <string>

#include "adapters/gstreamer/element.h"

#define GST_CAT_DEFAULT vexfx_gst_debug

namespace vexfx::gst {

namespace {

struct GstVexfxSource {
  GstPushSrc parent;
  ModuleState* state;
  GstVideoInfo info;  // of the negotiated caps
  gboolean negotiated;
  vexfx_pixel_format format;
  guint64 frames;  // the number of the next frame, counted from the stream's start
  // Where the current rate took over: frame `rateFrame` is due at `rateTime`, and the frames after it
  // follow at the rate. A new rate takes over at the next frame's time, so timestamps go on from there
  // instead of the whole count being timed again at the new rate (backwards when the rate goes up).
  guint64 rateFrame;
  GstClockTime rateTime;
  int64_t clockMs;  // of the last frame
};

struct GstVexfxSourceClass {
  GstPushSrcClass parent;
  const ModuleType* type;
  gboolean (*key)(GstElement* element, const gchar* key);
};

GstPushSrcClass* parentClass = nullptr;

GstVexfxSource* asSource(gpointer object) { return static_cast<GstVexfxSource*>(object); }
const ModuleType& typeOf(gpointer object) {
  return *reinterpret_cast<GstVexfxSourceClass*>(G_OBJECT_GET_CLASS(object))->type;
}

// The timestamp of frame `frame` at the rate of `info`, counted from where that rate took over.
GstClockTime frameTime(const GstVexfxSource& self, const GstVideoInfo& info, guint64 frame) {
  const guint64 frameNs = static_cast<guint64>(GST_VIDEO_INFO_FPS_D(&info)) * GST_SECOND;
  return self.rateTime + gst_util_uint64_scale(frame - self.rateFrame, frameNs, GST_VIDEO_INFO_FPS_N(&info));
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == kPropertyIsLive) {
    gst_base_src_set_live(GST_BASE_SRC(object), g_value_get_boolean(value));
  } else if (!asSource(object)->state->setProperty(id, value)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == kPropertyIsLive) {
    g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(object)));
  } else if (!asSource(object)->state->getProperty(id, value)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void finalize(GObject* object) {
  GstVexfxSource* self = asSource(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  GstVexfxSource* self = asSource(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !self->state->constructionError().empty()) {
    GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("%s", self->state->constructionError().c_str()), (nullptr));
    return GST_STATE_CHANGE_FAILURE;
  }
  return GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
}

GstCaps* fixate(GstBaseSrc* src, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(structure, "width", VEXFX_FRAME_WIDTH);
  gst_structure_fixate_field_nearest_int(structure, "height", VEXFX_FRAME_HEIGHT);
  gst_structure_fixate_field_nearest_fraction(structure, "framerate", 30, 1);
  return GST_BASE_SRC_CLASS(parentClass)->fixate(src, caps);
}

gboolean setCaps(GstBaseSrc* src, GstCaps* caps) {
  GstVexfxSource* self = asSource(src);
  GstVideoInfo info;
  vexfx_pixel_format format = VEXFX_FORMAT_RGB565;
  if (!gst_video_info_from_caps(&info, caps) || !pixelFormatOf(GST_VIDEO_INFO_FORMAT(&info), format) ||
      GST_VIDEO_INFO_FPS_N(&info) <= 0) {
    return FALSE;
  }
  const vexfx_pixel_format layout = format == VEXFX_FORMAT_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
  self->state->setPixelAspect(GST_VIDEO_INFO_PAR_N(&info), GST_VIDEO_INFO_PAR_D(&info));
  std::string message;
  if (!self->state->open(layout, message)) {
    GST_ELEMENT_ERROR(src, LIBRARY, INIT, ("%s", message.c_str()), (nullptr));
    return FALSE;
  }
  GST_OBJECT_LOCK(src);
  if (self->negotiated) {
    self->rateTime = frameTime(*self, self->info, self->frames);
    self->rateFrame = self->frames;
  }
  self->info = info;
  self->format = format;
  self->negotiated = TRUE;
  GST_OBJECT_UNLOCK(src);
  return TRUE;
}

// Buffers of the negotiated frame's size from downstream's pool, or from a video pool of our own.
gboolean decideAllocation(GstBaseSrc* src, GstQuery* query) {
  GstVexfxSource* self = asSource(src);
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstBufferPool* pool = nullptr;
  guint size = 0, minimum = 0, maximum = 0;
  const bool update = gst_query_get_n_allocation_pools(query) > 0;
  if (update) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &minimum, &maximum);
  size = MAX(size, static_cast<guint>(GST_VIDEO_INFO_SIZE(&self->info)));
  if (pool == nullptr) pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, minimum, maximum);
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr)) {
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  }
  gst_buffer_pool_set_config(pool, config);
  if (update) {
    gst_query_set_nth_allocation_pool(query, 0, pool, size, minimum, maximum);
  } else {
    gst_query_add_allocation_pool(query, pool, size, minimum, maximum);
  }
  gst_object_unref(pool);
  return GST_BASE_SRC_CLASS(parentClass)->decide_allocation(src, query);
}

gboolean start(GstBaseSrc* src) {
  GstVexfxSource* self = asSource(src);
  self->frames = 0;
  self->rateFrame = 0;
  self->rateTime = 0;
  self->clockMs = 0;
  self->negotiated = FALSE;
  self->state->lockCalendar(!gst_base_src_is_live(src));
  // Created before the first frame is due, in the layout most caps want (see the filter's start).
  std::string message;
  if (!self->state->open(VEXFX_FORMAT_RGB565, message)) {
    GST_ELEMENT_ERROR(src, LIBRARY, INIT, ("%s", message.c_str()), (nullptr));
    return FALSE;
  }
  return TRUE;
}

gboolean stop(GstBaseSrc* src) {
  GstVexfxSource* self = asSource(src);
  self->state->close();
  self->negotiated = FALSE;
  return TRUE;
}

// A live source waits for each frame's time on the pipeline clock; one that is not live runs as fast as
// downstream takes its frames.
void getTimes(GstBaseSrc* src, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
  *start = GST_CLOCK_TIME_NONE;
  *end = GST_CLOCK_TIME_NONE;
  if (!gst_base_src_is_live(src)) return;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
  *start = pts;
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) *end = pts + GST_BUFFER_DURATION(buffer);
}

gboolean isSeekable(GstBaseSrc* src) { return !gst_base_src_is_live(src); }

// The frames are only made forwards in time; played backwards every one would fall outside the segment
// and the source would spin. Such a seek is refused when it arrives, before anything is flushed, and
// the stream goes on as it was.
bool playsBackwards(GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return false;
  gdouble rate = 1.0;
  gst_event_parse_seek(event, &rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return rate < 0;
}

gboolean doSeek(GstBaseSrc* src, GstSegment* segment) {
  GstVexfxSource* self = asSource(src);
  if (segment->rate < 0) return FALSE;  // a seek sent to the element itself, which skips event()
  segment->time = segment->start;
  // The frame at or before the position; its timestamp stays on the frame grid of the rate.
  const gint rateN = GST_VIDEO_INFO_FPS_N(&self->info), rateD = GST_VIDEO_INFO_FPS_D(&self->info);
  self->frames =
      rateN > 0 ? gst_util_uint64_scale(segment->position, rateN, static_cast<guint64>(rateD) * GST_SECOND) : 0;
  self->rateFrame = 0;
  self->rateTime = 0;
  self->state->requestRestart();
  return TRUE;
}

// Live, a frame for time t is made once the clock reaches t, so it reaches the sink a frame's making
// later: the latency is one frame, and any amount of buffering downstream is fine.
gboolean query(GstBaseSrc* src, GstQuery* query) {
  GstVexfxSource* self = asSource(src);
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    GST_OBJECT_LOCK(src);
    const gint rateN = GST_VIDEO_INFO_FPS_N(&self->info), rateD = GST_VIDEO_INFO_FPS_D(&self->info);
    GST_OBJECT_UNLOCK(src);
    if (rateN > 0) {
      const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, rateD, rateN);
      gst_query_set_latency(query, gst_base_src_is_live(src), frame, GST_CLOCK_TIME_NONE);
      return TRUE;
    }
  }
  return GST_BASE_SRC_CLASS(parentClass)->query(src, query);
}

gboolean event(GstBaseSrc* src, GstEvent* event) {
  int32_t code = 0;
  if (navigationKeyOf(event, code)) {
    GST_DEBUG_OBJECT(src, "navigation key %d", code);
    asSource(src)->state->key(code);
    return TRUE;
  }
  if (playsBackwards(event)) {
    GST_WARNING_OBJECT(src, "a seek to play backwards is refused: the frames are only made forwards");
    return FALSE;
  }
  return GST_BASE_SRC_CLASS(parentClass)->event(src, event);
}

GstFlowReturn fill(GstPushSrc* push, GstBuffer* buffer) {
  GstVexfxSource* self = asSource(push);
  const ModuleType& type = typeOf(push);
  if (!self->negotiated) {
    GST_ELEMENT_ERROR(push, CORE, NEGOTIATION, ("%s: no caps were negotiated", type.element.c_str()), (nullptr));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const GstVideoInfo& caps = self->info;
  const GstClockTime pts = frameTime(*self, caps, self->frames);
  const GstClockTime next = frameTime(*self, caps, self->frames + 1);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &caps, buffer, GST_MAP_WRITE)) {
    GST_ELEMENT_ERROR(push, RESOURCE, WRITE,
                      ("%s: a buffer of %" G_GSIZE_FORMAT " bytes cannot hold a %d x %d %s frame", type.element.c_str(),
                       gst_buffer_get_size(buffer), GST_VIDEO_INFO_WIDTH(&caps), GST_VIDEO_INFO_HEIGHT(&caps),
                       GST_VIDEO_INFO_NAME(&caps)),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  std::string message;
  bool ok = frameFits(frame, caps, message);
  if (ok) {
    self->clockMs = clockMsOf(GST_BASE_SRC(push)->segment, pts, GST_CLOCK_TIME_NONE, GST_VIDEO_INFO_FPS_N(&caps),
                              GST_VIDEO_INFO_FPS_D(&caps), self->clockMs);  // a source plays forwards only
    const vexfx_frame picture{GST_VIDEO_FRAME_PLANE_DATA(&frame, 0), GST_VIDEO_INFO_WIDTH(&caps),
                              GST_VIDEO_INFO_HEIGHT(&caps), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), self->format};
    ok = self->state->process(self->clockMs, nullptr, &picture, message);
  } else {
    message = type.element + ": a buffer is refused: " + message;
  }
  gst_video_frame_unmap(&frame);
  if (!ok) {
    GST_ELEMENT_ERROR(push, LIBRARY, FAILED, ("%s", message.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = next - pts;
  GST_BUFFER_OFFSET(buffer) = self->frames;
  GST_BUFFER_OFFSET_END(buffer) = self->frames + 1;
  ++self->frames;
  return GST_FLOW_OK;
}

gboolean key(GstElement* element, const gchar* text) { return keyAction(element, asSource(element)->state, text); }

void baseClassInit(gpointer g_class, gpointer) {
  parentClass = static_cast<GstPushSrcClass*>(g_type_class_peek_parent(g_class));
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  GST_ELEMENT_CLASS(g_class)->change_state = changeState;
  auto* base = GST_BASE_SRC_CLASS(g_class);
  base->fixate = fixate;
  base->set_caps = setCaps;
  base->decide_allocation = decideAllocation;
  base->start = start;
  base->stop = stop;
  base->get_times = getTimes;
  base->is_seekable = isSeekable;
  base->do_seek = doSeek;
  base->event = event;
  base->query = query;
  GST_PUSH_SRC_CLASS(g_class)->fill = fill;
  auto* klass = static_cast<GstVexfxSourceClass*>(g_class);
  klass->key = key;
  installKeySignal(g_class, G_STRUCT_OFFSET(GstVexfxSourceClass, key));
}

void instanceInit(GTypeInstance* instance, gpointer g_class) {
  GstVexfxSource* self = asSource(instance);
  self->state = new ModuleState(*static_cast<GstVexfxSourceClass*>(g_class)->type, GST_ELEMENT(instance));
  gst_video_info_init(&self->info);
  self->negotiated = FALSE;
  self->format = VEXFX_FORMAT_RGB565;
  self->frames = 0;
  self->rateFrame = 0;
  self->rateTime = 0;
  self->clockMs = 0;
  gst_base_src_set_format(GST_BASE_SRC(instance), GST_FORMAT_TIME);
}

GType baseType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(GstVexfxSourceClass);
    info.class_init = baseClassInit;
    info.instance_size = sizeof(GstVexfxSource);
    info.instance_init = instanceInit;
    return g_type_register_static(GST_TYPE_PUSH_SRC, "GstVexfxSource", &info, G_TYPE_FLAG_ABSTRACT);
  }();
  return type;
}

void moduleClassInit(gpointer g_class, gpointer data) {
  const auto* type = static_cast<const ModuleType*>(data);
  static_cast<GstVexfxSourceClass*>(g_class)->type = type;
  auto* element = GST_ELEMENT_CLASS(g_class);
  gst_element_class_set_metadata(element, type->info.display_name, "Source/Video", type->info.description, "vexfx");
  GstCaps* caps = moduleCaps("[ 1/2147483647, 2147483647/1 ]");
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  // GObject does not let a class inherit these: every class that installs properties sets its own.
  auto* object = G_OBJECT_CLASS(g_class);
  object->set_property = setProperty;
  object->get_property = getProperty;
  g_object_class_install_property(
      object, kPropertyIsLive,
      g_param_spec_boolean("is-live", "Is live",
                           "Make frames at the rate as the pipeline clock runs, as a camera does, instead of as fast "
                           "as downstream takes them",
                           FALSE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // A module that reads a file of news lines.
  int32_t readsNewsFile = 0;
  if (vexfx_module_reads_news_file(type->module.c_str(), &readsNewsFile) == VEXFX_OK && readsNewsFile != 0) {
    g_object_class_install_property(
        object, kPropertyNewsFile,
        g_param_spec_string("news-file", "News file",
                            "The file of news lines (CP932 text, one line each) instead of vi_rodo.txt in the current "
                            "folder; read when the element starts",
                            nullptr,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
  }
  installModuleProperties(object, *type);
}

}  // namespace

GType registerSourceType(const ModuleType* type) {
  if (const GType existing = g_type_from_name(type->typeName.c_str())) return existing;
  GTypeInfo info{};
  info.class_size = sizeof(GstVexfxSourceClass);
  info.class_init = moduleClassInit;
  info.class_data = type;
  info.instance_size = sizeof(GstVexfxSource);
  return g_type_register_static(baseType(), type->typeName.c_str(), &info, GTypeFlags(0));
}

}  // namespace vexfx::gst
