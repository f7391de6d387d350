// The effect elements: an abstract GstVideoFilter, GstVexfxFilter, that does the work in place, and one
// subtype per effect module that only names it, gives its pads and installs its properties.
#include <gst/video/gstvideofilter.h>

#include <string>

#include "adapters/gstreamer/element.h"

#define GST_CAT_DEFAULT vexfx_gst_debug

namespace vexfx::gst {

namespace {

struct GstVexfxFilter {
  GstVideoFilter parent;
  ModuleState* state;
  vexfx_pixel_format format;  // of the negotiated caps
  int64_t clockMs;            // of the last buffer
  gchar* refusedCaps;         // the last caps said to be refused, so that they are said once
};

struct GstVexfxFilterClass {
  GstVideoFilterClass parent;
  const ModuleType* type;
  gboolean (*key)(GstElement* element, const gchar* key);
};

GstVideoFilterClass* parentClass = nullptr;

GstVexfxFilter* asFilter(gpointer object) { return static_cast<GstVexfxFilter*>(object); }
const ModuleType& typeOf(gpointer object) {
  return *reinterpret_cast<GstVexfxFilterClass*>(G_OBJECT_GET_CLASS(object))->type;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (!asFilter(object)->state->setProperty(id, value)) G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (!asFilter(object)->state->getProperty(id, value)) G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void finalize(GObject* object) {
  GstVexfxFilter* self = asFilter(object);
  delete self->state;
  self->state = nullptr;
  g_free(self->refusedCaps);
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  GstVexfxFilter* self = asFilter(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !self->state->constructionError().empty()) {
    GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("%s", self->state->constructionError().c_str()), (nullptr));
    return GST_STATE_CHANGE_FAILURE;
  }
  return GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
}

// The module is created when the element gets ready to stream, in the layout most caps want; caps of
// RGB15 make it again in theirs.
gboolean start(GstBaseTransform* trans) {
  GstVexfxFilter* self = asFilter(trans);
  self->clockMs = 0;
  std::string message;
  if (!self->state->open(VEXFX_FORMAT_RGB565, message)) {
    GST_ELEMENT_ERROR(trans, LIBRARY, INIT, ("%s", message.c_str()), (nullptr));
    return FALSE;
  }
  return TRUE;
}

gboolean stop(GstBaseTransform* trans) {
  asFilter(trans)->state->close();
  return TRUE;
}

gboolean setInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
  GstVexfxFilter* self = asFilter(filter);
  vexfx_pixel_format format = VEXFX_FORMAT_RGB565;
  if (!pixelFormatOf(GST_VIDEO_INFO_FORMAT(in), format)) return FALSE;
  // 16-bit caps run in their own layout; 32-bit pictures are converted into RGB565, which keeps a sixth
  // bit of green.
  const vexfx_pixel_format layout = format == VEXFX_FORMAT_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
  self->state->setPixelAspect(GST_VIDEO_INFO_PAR_N(in), GST_VIDEO_INFO_PAR_D(in));
  std::string message;
  if (!self->state->open(layout, message)) {
    GST_ELEMENT_ERROR(filter, LIBRARY, INIT, ("%s", message.c_str()), (nullptr));
    return FALSE;
  }
  self->format = format;
  return TRUE;
}

GstFlowReturn transformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
  GstVexfxFilter* self = asFilter(filter);
  const GstVideoInfo& caps = filter->in_info;
  self->clockMs =
      clockMsOf(GST_BASE_TRANSFORM(filter)->segment, GST_BUFFER_PTS(frame->buffer), GST_BUFFER_DURATION(frame->buffer),
                GST_VIDEO_INFO_FPS_N(&caps), GST_VIDEO_INFO_FPS_D(&caps), self->clockMs);
  // The caps' size: a video meta may describe a larger picture than the caps.
  const vexfx_frame picture{GST_VIDEO_FRAME_PLANE_DATA(frame, 0), GST_VIDEO_INFO_WIDTH(&caps),
                            GST_VIDEO_INFO_HEIGHT(&caps), GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), self->format};
  std::string message;
  if (!self->state->process(self->clockMs, &picture, &picture, message)) {
    GST_ELEMENT_ERROR(filter, LIBRARY, FAILED, ("%s", message.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

// GstVideoFilter's own mapping only warns about a buffer it cannot map and lets it through untouched,
// and with a video meta it does not check the buffer's size at all. Here a buffer that does not hold the
// frame its caps describe stops the stream with an element error, before any byte of it is read.
GstFlowReturn transformIp(GstBaseTransform* trans, GstBuffer* buffer) {
  GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
  const ModuleType& type = typeOf(trans);
  if (!filter->negotiated) {
    GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("%s: a buffer came before any caps", type.element.c_str()), (nullptr));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const GstVideoInfo& caps = filter->in_info;
  const gsize size = gst_buffer_get_size(buffer);
  if (gst_buffer_get_video_meta(buffer) == nullptr && size < GST_VIDEO_INFO_SIZE(&caps)) {
    GST_ELEMENT_ERROR(trans, STREAM, FORMAT,
                      ("%s: a buffer of %" G_GSIZE_FORMAT " bytes is smaller than the %" G_GSIZE_FORMAT
                       " bytes of a %d x %d %s frame",
                       type.element.c_str(), size, GST_VIDEO_INFO_SIZE(&caps), GST_VIDEO_INFO_WIDTH(&caps),
                       GST_VIDEO_INFO_HEIGHT(&caps), GST_VIDEO_INFO_NAME(&caps)),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &caps, buffer, GST_MAP_READWRITE)) {
    GST_ELEMENT_ERROR(trans, STREAM, FORMAT,
                      ("%s: a buffer of %" G_GSIZE_FORMAT " bytes cannot be mapped as %d x %d %s (its video meta "
                       "does not match the caps)",
                       type.element.c_str(), size, GST_VIDEO_INFO_WIDTH(&caps), GST_VIDEO_INFO_HEIGHT(&caps),
                       GST_VIDEO_INFO_NAME(&caps)),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  std::string message;
  GstFlowReturn result = GST_FLOW_ERROR;
  if (!frameFits(frame, caps, message)) {
    GST_ELEMENT_ERROR(trans, STREAM, FORMAT, ("%s: a buffer is refused: %s", type.element.c_str(), message.c_str()),
                      (nullptr));
  } else {
    result = transformFrameIp(filter, &frame);
  }
  gst_video_frame_unmap(&frame);
  return result;
}

// Caps the element cannot take make the negotiation fail upstream with "not-negotiated", which does not
// say why; the element says what it takes, once for each caps refused. At the first negotiation the
// refusal is what stops the stream, so it is the error (gst-launch shows only the first error); once caps
// are in place an upstream element may be asking whether it could switch, and a warning is enough.
gboolean acceptCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps) {
  const gboolean accepted = GST_BASE_TRANSFORM_CLASS(parentClass)->accept_caps(trans, direction, caps);
  if (accepted || direction != GST_PAD_SINK || !gst_caps_is_fixed(caps)) return accepted;
  GstVexfxFilter* self = asFilter(trans);
  gchar* text = gst_caps_to_string(caps);
  // Queries come from any thread.
  GST_OBJECT_LOCK(trans);
  const bool said = g_strcmp0(text, self->refusedCaps) == 0;
  if (!said) {
    g_free(self->refusedCaps);
    self->refusedCaps = g_strdup(text);
  }
  GST_OBJECT_UNLOCK(trans);
  if (said) {
    g_free(text);
    return accepted;
  }
  GstCaps* current = gst_pad_get_current_caps(GST_BASE_TRANSFORM_SINK_PAD(trans));
  gchar* refusal = g_strdup_printf(
      "%s takes RGB16 or RGB15 at 320 x 240, or RGBA, BGRA, RGBx or BGRx at 1 x 1 to %d x %d; it cannot take %s",
      typeOf(trans).element.c_str(), VEXFX_MAX_SIDE, VEXFX_MAX_SIDE, text);
  if (current == nullptr) {
    GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("%s", refusal), (nullptr));
  } else {
    GST_ELEMENT_WARNING(trans, CORE, NEGOTIATION, ("%s", refusal), (nullptr));
    gst_caps_unref(current);
  }
  g_free(refusal);
  g_free(text);
  return accepted;
}

gboolean sinkEvent(GstBaseTransform* trans, GstEvent* event) {
  // After a flush (a flushing seek) the animation starts again, as the host's stop and play did.
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) asFilter(trans)->state->requestRestart();
  return GST_BASE_TRANSFORM_CLASS(parentClass)->sink_event(trans, event);
}

gboolean srcEvent(GstBaseTransform* trans, GstEvent* event) {
  // A key pressed in a video sink's window; it goes on upstream, so that every vexfx element of the
  // pipeline gets it, as every module of a chain does.
  int32_t code = 0;
  if (navigationKeyOf(event, code)) {
    GST_DEBUG_OBJECT(trans, "navigation key %d", code);
    asFilter(trans)->state->key(code);
  }
  return GST_BASE_TRANSFORM_CLASS(parentClass)->src_event(trans, event);
}

gboolean key(GstElement* element, const gchar* text) { return keyAction(element, asFilter(element)->state, text); }

void baseClassInit(gpointer g_class, gpointer) {
  parentClass = static_cast<GstVideoFilterClass*>(g_type_class_peek_parent(g_class));
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  GST_ELEMENT_CLASS(g_class)->change_state = changeState;
  auto* trans = GST_BASE_TRANSFORM_CLASS(g_class);
  trans->start = start;
  trans->stop = stop;
  trans->transform_ip = transformIp;
  trans->accept_caps = acceptCaps;
  trans->sink_event = sinkEvent;
  trans->src_event = srcEvent;
  auto* video = GST_VIDEO_FILTER_CLASS(g_class);
  video->set_info = setInfo;
  video->transform_frame_ip = transformFrameIp;
  auto* klass = static_cast<GstVexfxFilterClass*>(g_class);
  klass->key = key;
  installKeySignal(g_class, G_STRUCT_OFFSET(GstVexfxFilterClass, key));
}

void instanceInit(GTypeInstance* instance, gpointer g_class) {
  // g_class is the class of the module's own type, whose class data names the module.
  GstVexfxFilter* self = asFilter(instance);
  self->state = new ModuleState(*static_cast<GstVexfxFilterClass*>(g_class)->type, GST_ELEMENT(instance));
  self->format = VEXFX_FORMAT_RGB565;
  self->clockMs = 0;
  self->refusedCaps = nullptr;
}

GType baseType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(GstVexfxFilterClass);
    info.class_init = baseClassInit;
    info.instance_size = sizeof(GstVexfxFilter);
    info.instance_init = instanceInit;
    return g_type_register_static(GST_TYPE_VIDEO_FILTER, "GstVexfxFilter", &info, G_TYPE_FLAG_ABSTRACT);
  }();
  return type;
}

void moduleClassInit(gpointer g_class, gpointer data) {
  const auto* type = static_cast<const ModuleType*>(data);
  static_cast<GstVexfxFilterClass*>(g_class)->type = type;
  auto* element = GST_ELEMENT_CLASS(g_class);
  gst_element_class_set_metadata(element, type->info.display_name, "Filter/Effect/Video", type->info.description,
                                 "vexfx");
  GstCaps* caps = moduleCaps("[ 0/1, 2147483647/1 ]");
  gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  // GObject does not let a class inherit these: every class that installs properties sets its own.
  auto* object = G_OBJECT_CLASS(g_class);
  object->set_property = setProperty;
  object->get_property = getProperty;
  installModuleProperties(object, *type);
}

}  // namespace

GType registerFilterType(const ModuleType* type) {
  if (const GType existing = g_type_from_name(type->typeName.c_str())) return existing;
  GTypeInfo info{};
  info.class_size = sizeof(GstVexfxFilterClass);
  info.class_init = moduleClassInit;
  info.class_data = type;
  info.instance_size = sizeof(GstVexfxFilter);
  return g_type_register_static(baseType(), type->typeName.c_str(), &info, GTypeFlags(0));
}

}  // namespace vexfx::gst
