#include "Platform/Linux/GStreamerAudioRecorder.h"

#include "Platform/PlatformError.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

GstElement *makeElement(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw PlatformError(QStringLiteral("The audio element \"%1\" is not available.").arg(QLatin1String(factory)));
    return element;
}

float clampedPeak(double decibels)
{
    if (std::isnan(decibels) || decibels < GStreamerAudioRecorder::silenceFloor)
        return GStreamerAudioRecorder::silenceFloor;
    return float(decibels);
}

} // namespace

GStreamerAudioRecorder::GStreamerAudioRecorder(const QString &filePath, const AudioRecorderBackend::Settings &settings,
                                               const QString &device)
    : m_channels(std::max(1, settings.numberOfChannels)), m_pendingPeaks(size_t(m_channels), silenceFloor),
      m_peaks(size_t(m_channels), silenceFloor)
{
    std::vector<GstElement *> elements;
    try {
        elements = {makeElement("pulsesrc", "source"),     makeElement("audioconvert", nullptr),
                    makeElement("audioresample", nullptr), makeElement("capsfilter", "format"),
                    makeElement("level", "level"),         makeElement("audioconvert", nullptr),
                    makeElement("voaacenc", "encoder"),    makeElement("aacparse", nullptr),
                    makeElement("mp4mux", nullptr),        makeElement("filesink", "sink")};
    } catch (...) {
        for (GstElement *element : elements)
            gst_object_unref(element);
        throw;
    }

    GstElement *source = elements[0];
    if (!device.isEmpty())
        g_object_set(source, "device", device.toUtf8().constData(), nullptr);
    g_object_set(source, "client-name", "Zorvan", nullptr);

    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, settings.sampleRate, "channels", G_TYPE_INT,
                                        m_channels, nullptr);
    g_object_set(elements[3], "caps", caps, nullptr);
    gst_caps_unref(caps);

    m_level = elements[4];
    // Two readings per meter poll, so none is missed.
    g_object_set(m_level, "interval", guint64(50 * GST_MSECOND), "post-messages", FALSE, nullptr);
    g_object_set(elements[6], "bitrate", settings.encoderBitRate, nullptr);
    // The path goes in as a property, never through a pipeline description.
    g_object_set(elements[9], "location", filePath.toLocal8Bit().constData(), nullptr);

    m_afterSource = gst_element_get_static_pad(elements[1], "sink");
    m_pipeline = gst_pipeline_new("recorder");
    for (GstElement *element : elements)
        gst_bin_add(GST_BIN(m_pipeline), element);
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!gst_element_link(elements[i], elements[i + 1])) {
            gst_object_unref(m_afterSource);
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
            throw PlatformError(QStringLiteral("The recording pipeline could not be built."));
        }
    }

    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &GStreamerAudioRecorder::onBusMessage, this, nullptr);
    gst_object_unref(bus);

    GstPad *encoderInput = gst_element_get_static_pad(elements[6], "sink");
    gst_pad_add_probe(encoderInput, GST_PAD_PROBE_TYPE_BUFFER, &GStreamerAudioRecorder::onEncoderBuffer, this, nullptr);
    gst_object_unref(encoderInput);
}

GStreamerAudioRecorder::~GStreamerAudioRecorder()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_afterSource);
    gst_object_unref(m_pipeline);
}

bool GStreamerAudioRecorder::prepareToRecord()
{
    // Connects to the audio server and opens the file ahead of record(), so the
    // start itself is quick. A live source does not preroll.
    GstStateChangeReturn result = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    if (result == GST_STATE_CHANGE_ASYNC)
        result = gst_element_get_state(m_pipeline, nullptr, nullptr, startTimeLimitMs * GST_MSECOND);
    return result != GST_STATE_CHANGE_FAILURE;
}

void GStreamerAudioRecorder::setMeteringEnabled(bool enabled)
{
    g_object_set(m_level, "post-messages", gboolean(enabled), nullptr);
}

bool GStreamerAudioRecorder::record()
{
    {
        std::lock_guard lock(m_mutex);
        m_error.reset();
        m_audioFlowing = false;
        m_finished = false;
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        shutDown();
        return false;
    }
    // Recording has started once audio reaches the encoder.
    std::unique_lock lock(m_mutex);
    bool flowing = m_changed.wait_for(lock, std::chrono::milliseconds(startTimeLimitMs), [this] {
        return m_audioFlowing || m_error;
    }) && !m_error;
    lock.unlock();
    if (!flowing) {
        shutDown();
        return false;
    }
    m_recording = true;
    return true;
}

void GStreamerAudioRecorder::stop()
{
    if (!m_recording) {
        shutDown();
        return;
    }
    m_recording = false;
    // The file is readable only once the muxer has seen the end of the stream.
    // The end goes in just after the source: a source stuck waiting for audio
    // holds its own lock, and an event sent to it would wait for that.
    gst_pad_send_event(m_afterSource, gst_event_new_eos());
    std::unique_lock lock(m_mutex);
    bool finished =
        m_changed.wait_for(lock, std::chrono::milliseconds(stopTimeLimitMs), [this] { return m_finished || m_error; });
    std::optional<QString> error = m_error;
    lock.unlock();
    shutDown();
    if (error)
        throw PlatformError(*error);
    if (!finished)
        throw PlatformError(QStringLiteral("The recording could not be finished in time."));
}

void GStreamerAudioRecorder::updateMeters()
{
    std::lock_guard lock(m_mutex);
    m_peaks = m_pendingPeaks;
    std::fill(m_pendingPeaks.begin(), m_pendingPeaks.end(), silenceFloor);
}

float GStreamerAudioRecorder::peakPower(int channel) const
{
    std::lock_guard lock(m_mutex);
    if (channel < 0 || size_t(channel) >= m_peaks.size())
        return silenceFloor;
    return m_peaks[size_t(channel)];
}

double GStreamerAudioRecorder::currentTime() const
{
    if (!m_recording)
        return 0;
    gint64 position = 0;
    if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) && position > 0)
        return double(position) / GST_SECOND;
    // Before the sink has its first buffer: the running time of the pipeline.
    GstClock *clock = gst_element_get_clock(m_pipeline);
    if (!clock)
        return 0;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(m_pipeline);
    return now > base ? double(now - base) / GST_SECOND : 0;
}

void GStreamerAudioRecorder::shutDown()
{
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
}

GstBusSyncReply GStreamerAudioRecorder::onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    // Runs on whichever thread posts; nothing queues on the bus.
    auto *self = static_cast<GStreamerAudioRecorder *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->m_level))
            self->takeLevel(gst_message_get_structure(message));
        break;
    case GST_MESSAGE_EOS: {
        std::lock_guard lock(self->m_mutex);
        self->m_finished = true;
        self->m_changed.notify_all();
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::lock_guard lock(self->m_mutex);
        if (!self->m_error)
            self->m_error = error ? QString::fromUtf8(error->message) : QStringLiteral("The recording failed.");
        g_clear_error(&error);
        self->m_changed.notify_all();
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GStreamerAudioRecorder::takeLevel(const GstStructure *structure)
{
    if (!structure || !gst_structure_has_name(structure, "level"))
        return;
    const GValue *peaks = gst_structure_get_value(structure, "peak");
    if (!peaks)
        return;
    std::vector<double> values;
    if (GST_VALUE_HOLDS_ARRAY(peaks)) {
        for (guint i = 0; i < gst_value_array_get_size(peaks); ++i)
            values.push_back(g_value_get_double(gst_value_array_get_value(peaks, i)));
    } else if (G_VALUE_TYPE(peaks) == g_type_from_name("GValueArray")) {
        // The level element still posts the older array type.
        auto *array = static_cast<GValueArray *>(g_value_get_boxed(peaks));
        for (guint i = 0; array && i < array->n_values; ++i)
            values.push_back(g_value_get_double(&array->values[i]));
    }
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < values.size() && i < m_pendingPeaks.size(); ++i)
        m_pendingPeaks[i] = std::max(m_pendingPeaks[i], clampedPeak(values[i]));
}

GstPadProbeReturn GStreamerAudioRecorder::onEncoderBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *self = static_cast<GStreamerAudioRecorder *>(data);
    std::lock_guard lock(self->m_mutex);
    self->m_audioFlowing = true;
    self->m_changed.notify_all();
    return GST_PAD_PROBE_REMOVE;
}
