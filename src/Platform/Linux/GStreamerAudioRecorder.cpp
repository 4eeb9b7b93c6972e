#include "Platform/Linux/GStreamerAudioRecorder.h"

#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/SerialWorker.h"
#include "Platform/PlatformError.h"

#include <QFile>
#include <QPromise>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The worker's answer reaches the waiting caller a moment after its own limit.
constexpr auto answerMargin = std::chrono::milliseconds(100);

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

// What the caller, the worker and GStreamer's streaming threads share.
struct GStreamerAudioRecorder::State {
    GstElement *pipeline = nullptr;
    GstElement *level = nullptr;
    GstPad *afterSource = nullptr;
    QString filePath;
    SerialWorker worker;

    std::mutex mutex;
    std::condition_variable changed;
    bool audioFlowing = false;
    bool finished = false; // the end of the stream reached the file
    std::optional<QString> error;
    std::vector<float> pendingPeaks; // highest peak per channel since the last update
    std::vector<float> peaks;        // as of the last update

    // One operation (start or stop) at a time; whichever of the caller and
    // the worker comes second learns whether the other gave up.
    bool operationDone = false;
    bool operationAbandoned = false;
    bool operationResult = false;

    ~State()
    {
        if (!pipeline)
            return;
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(afterSource);
        gst_object_unref(pipeline);
    }

    // Worker side of an operation: records its outcome; true when the caller
    // has given up on it already.
    bool conclude(bool result)
    {
        std::lock_guard lock(mutex);
        operationDone = true;
        operationResult = result;
        return operationAbandoned;
    }
    // Caller side, after its wait: the worker's outcome, or false after giving up.
    bool collect()
    {
        std::lock_guard lock(mutex);
        if (!operationDone)
            operationAbandoned = true;
        return operationDone && operationResult;
    }
    void beginOperation()
    {
        std::lock_guard lock(mutex);
        operationDone = false;
        operationAbandoned = false;
        operationResult = false;
    }

    void shutDown() { gst_element_set_state(pipeline, GST_STATE_NULL); }

    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);
    static GstPadProbeReturn onEncoderBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void takeLevel(const GstStructure *structure);
};

namespace {

// Runs one operation on the worker and waits for it, suspended, until its
// time limit (and a margin): `work` gives the outcome by the deadline, and
// `afterwards` runs there next, told whether the caller gave up meanwhile.
// The caller gets the outcome, or false once it has given up.
QCoro::Task<bool> runOperation(std::shared_ptr<GStreamerAudioRecorder::State> state, int timeLimitMs,
                               std::function<bool(SteadyClock::time_point deadline)> work,
                               std::function<void(bool outcome, bool abandoned)> afterwards)
{
    state->beginOperation();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeLimitMs);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> answered = promise->future();
    promise->start();
    state->worker.post([state, promise, deadline, work = std::move(work), afterwards = std::move(afterwards)] {
        const bool outcome = work(deadline);
        const bool abandoned = state->conclude(outcome);
        promise->finish();
        afterwards(outcome, abandoned);
    });
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()) + answerMargin;
    QCoro::Task<bool> waiting = finishesWithin(answered, limit);
    co_await std::move(waiting);
    co_return state->collect();
}

} // namespace

GStreamerAudioRecorder::GStreamerAudioRecorder(const QString &filePath, const AudioRecorderBackend::Settings &settings,
                                               const QString &device)
    : m_state(std::make_shared<State>())
{
    const int channels = std::max(1, settings.numberOfChannels);
    m_state->pendingPeaks.assign(size_t(channels), silenceFloor);
    m_state->peaks.assign(size_t(channels), silenceFloor);
    m_state->filePath = filePath;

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
    GStreamerAudioRecorderBackend::configureCaptureSource(source, device);

    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, settings.sampleRate, "channels", G_TYPE_INT,
                                        channels, nullptr);
    g_object_set(elements[3], "caps", caps, nullptr);
    gst_caps_unref(caps);

    m_state->level = elements[4];
    // Two readings per meter poll, so none is missed.
    g_object_set(m_state->level, "interval", guint64(50 * GST_MSECOND), "post-messages", FALSE, nullptr);
    g_object_set(elements[6], "bitrate", settings.encoderBitRate, nullptr);
    // The path goes in as a property, never through a pipeline description.
    g_object_set(elements[9], "location", filePath.toLocal8Bit().constData(), nullptr);

    GstElement *pipeline = gst_pipeline_new("recorder");
    for (GstElement *element : elements)
        gst_bin_add(GST_BIN(pipeline), element);
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!gst_element_link(elements[i], elements[i + 1])) {
            gst_object_unref(pipeline);
            throw PlatformError(QStringLiteral("The recording pipeline could not be built."));
        }
    }
    m_state->afterSource = gst_element_get_static_pad(elements[1], "sink");
    m_state->pipeline = pipeline;

    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, &State::onBusMessage, m_state.get(), nullptr);
    gst_object_unref(bus);

    GstPad *encoderInput = gst_element_get_static_pad(elements[6], "sink");
    gst_pad_add_probe(encoderInput, GST_PAD_PROBE_TYPE_BUFFER, &State::onEncoderBuffer, m_state.get(), nullptr);
    gst_object_unref(encoderInput);
}

GStreamerAudioRecorder::~GStreamerAudioRecorder()
{
    // The worker holds the state until the pipeline is down; nobody waits here.
    std::shared_ptr<State> state = m_state;
    state->worker.post([state] { state->shutDown(); });
    state->worker.finish();
}

GstElement *GStreamerAudioRecorder::pipeline() const
{
    return m_state->pipeline;
}

bool GStreamerAudioRecorder::prepareToRecord()
{
    // Connecting to the audio server may block, so it is part of record(),
    // off the caller's thread.
    return true;
}

void GStreamerAudioRecorder::setMeteringEnabled(bool enabled)
{
    g_object_set(m_state->level, "post-messages", gboolean(enabled), nullptr);
}

QCoro::Task<bool> GStreamerAudioRecorder::record()
{
    const std::shared_ptr<State> state = m_state;
    {
        std::lock_guard lock(state->mutex);
        state->error.reset();
        state->audioFlowing = false;
        state->finished = false;
    }
    QCoro::Task<bool> starting = runOperation(
        state, startTimeLimitMs,
        [state](SteadyClock::time_point deadline) {
            // Recording has started once audio reaches the encoder.
            if (gst_element_set_state(state->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
                return false;
            std::unique_lock lock(state->mutex);
            return state->changed.wait_until(lock, deadline, [&] { return state->audioFlowing || state->error; }) &&
                   !state->error;
        },
        [state](bool flowing, bool abandoned) {
            if (!flowing || abandoned) {
                state->shutDown();
                if (abandoned)
                    QFile::remove(state->filePath);
            }
        });
    m_recording = co_await std::move(starting);
    co_return m_recording;
}

QCoro::Task<> GStreamerAudioRecorder::stop()
{
    const std::shared_ptr<State> state = m_state;
    if (!m_recording) {
        state->worker.post([state] { state->shutDown(); });
        co_return;
    }
    m_recording = false;
    QCoro::Task<bool> stopping = runOperation(
        state, stopTimeLimitMs,
        [state](SteadyClock::time_point deadline) {
            // The file is readable only once the muxer has seen the end of the
            // stream. The end goes in just after the source: a source stuck
            // waiting for audio holds its own lock, and an event sent to it
            // would wait for that.
            gst_pad_send_event(state->afterSource, gst_event_new_eos());
            std::unique_lock lock(state->mutex);
            return state->changed.wait_until(lock, deadline, [&] { return state->finished || state->error; }) &&
                   !state->error;
        },
        // The file is complete now; the caller need not wait for the source
        // to let go of the audio server.
        [state](bool, bool) { state->shutDown(); });
    const bool finished = co_await std::move(stopping);
    std::optional<QString> error;
    {
        std::lock_guard lock(state->mutex);
        error = state->error;
    }
    if (error)
        throw PlatformError(*error);
    if (!finished)
        throw PlatformError(QStringLiteral("The recording could not be finished in time."));
}

void GStreamerAudioRecorder::updateMeters()
{
    std::lock_guard lock(m_state->mutex);
    m_state->peaks = m_state->pendingPeaks;
    std::fill(m_state->pendingPeaks.begin(), m_state->pendingPeaks.end(), silenceFloor);
}

float GStreamerAudioRecorder::peakPower(int channel) const
{
    std::lock_guard lock(m_state->mutex);
    if (channel < 0 || size_t(channel) >= m_state->peaks.size())
        return silenceFloor;
    return m_state->peaks[size_t(channel)];
}

double GStreamerAudioRecorder::currentTime() const
{
    if (!m_recording)
        return 0;
    GstElement *pipeline = m_state->pipeline;
    gint64 position = 0;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position > 0)
        return double(position) / GST_SECOND;
    // Before the sink has its first buffer: the running time of the pipeline.
    GstClock *clock = gst_element_get_clock(pipeline);
    if (!clock)
        return 0;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(pipeline);
    return now > base ? double(now - base) / GST_SECOND : 0;
}

GstBusSyncReply GStreamerAudioRecorder::State::onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    // Runs on whichever thread posts; nothing queues on the bus.
    auto *self = static_cast<State *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->level))
            self->takeLevel(gst_message_get_structure(message));
        break;
    case GST_MESSAGE_EOS: {
        std::lock_guard lock(self->mutex);
        self->finished = true;
        self->changed.notify_all();
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::lock_guard lock(self->mutex);
        if (!self->error)
            self->error = error ? QString::fromUtf8(error->message) : QStringLiteral("The recording failed.");
        g_clear_error(&error);
        self->changed.notify_all();
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GStreamerAudioRecorder::State::takeLevel(const GstStructure *structure)
{
    if (!structure || !gst_structure_has_name(structure, "level"))
        return;
    const GValue *values = gst_structure_get_value(structure, "peak");
    if (!values)
        return;
    std::vector<double> readings;
    if (GST_VALUE_HOLDS_ARRAY(values)) {
        for (guint i = 0; i < gst_value_array_get_size(values); ++i)
            readings.push_back(g_value_get_double(gst_value_array_get_value(values, i)));
    } else if (G_VALUE_TYPE(values) == g_type_from_name("GValueArray")) {
        // The level element still posts the older array type.
        auto *array = static_cast<GValueArray *>(g_value_get_boxed(values));
        for (guint i = 0; array && i < array->n_values; ++i)
            readings.push_back(g_value_get_double(&array->values[i]));
    }
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < readings.size() && i < pendingPeaks.size(); ++i)
        pendingPeaks[i] = std::max(pendingPeaks[i], clampedPeak(readings[i]));
}

GstPadProbeReturn GStreamerAudioRecorder::State::onEncoderBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *self = static_cast<State *>(data);
    std::lock_guard lock(self->mutex);
    self->audioFlowing = true;
    self->changed.notify_all();
    return GST_PAD_PROBE_REMOVE;
}
