/*
 * Prepares GStreamer for recording and hands out recorders. The first backend made in the process
 * starts a background job that initialises the library, plays a short test pipeline and opens the
 * capture source once; later backends find the started flag set and skip it. Both flags sit in one
 * process-wide state under a mutex, and its condition variable wakes waitUntilWarm().
 * Initialisation runs under a call_once, so when the warm-up and makeRecorder() meet there, one
 * waits for the other and both get the same outcome.
 */
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"

#include "Platform/Linux/GStreamerAudioRecorder.h"
#include "Platform/Linux/SerialWorker.h"
#include "Platform/PlatformError.h"

#include <condition_variable>
#include <gst/gst.h>
#include <mutex>

namespace {

struct WarmUpState {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool finished = false;
};

WarmUpState &warmUpState()
{
    static WarmUpState state;
    return state;
}

// Runs a pipeline to its end, or gives up after the limit.
void runToEnd(GstElement *pipeline, GstClockTime limit)
{
    // Only an outright refusal is caught here. An error that comes up while the pipeline is
    // starting or running arrives on the bus as a message instead.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus *bus = gst_element_get_bus(pipeline);
        // Null when the limit runs out first; a message that was popped belongs to this function.
        GstMessage *message =
            gst_bus_timed_pop_filtered(bus, limit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    // Also needed after a failed start: elements must be back in the null state before their last
    // reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

} // namespace

GStreamerAudioRecorderBackend::GStreamerAudioRecorderBackend(const QString &device) : m_device(device)
{
    WarmUpState &state = warmUpState();
    std::lock_guard lock(state.mutex);
    if (state.started)
        return;
    state.started = true;
    // The device is captured by value because the job may outlive this backend.
    SerialWorker::runInBackground([device] {
        warmUp(device);
        WarmUpState &state = warmUpState();
        std::lock_guard lock(state.mutex);
        // Set even when warmUp() returned early because GStreamer could not be initialised, so it
        // means ended, not succeeded.
        state.finished = true;
        state.done.notify_all();
    });
}

std::shared_ptr<PlatformAudioRecorder> GStreamerAudioRecorderBackend::makeRecorder(const QString &filePath,
                                                                                   const Settings &settings)
{
    ensureInitialized();
    return std::make_shared<GStreamerAudioRecorder>(filePath, settings, m_device);
}

void GStreamerAudioRecorderBackend::ensureInitialized()
{
    static std::once_flag once;
    // Written only inside call_once, so it can be read below without a lock, and every later call
    // throws the same text again.
    static QString failure;
    std::call_once(once, [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer could not be initialised.");
            g_clear_error(&error);
        }
    });
    if (!failure.isEmpty())
        throw PlatformError(failure);
}

bool GStreamerAudioRecorderBackend::waitUntilWarm(std::chrono::milliseconds limit)
{
    WarmUpState &state = warmUpState();
    std::unique_lock lock(state.mutex);
    // The predicate covers a warm-up that finished before the wait began, as well as spurious
    // wake-ups.
    return state.done.wait_for(lock, limit, [&] { return state.finished; });
}

void GStreamerAudioRecorderBackend::warmUp(const QString &device)
{
    try {
        ensureInitialized();
    } catch (const PlatformError &) {
        return;
    }

    // The encoding half of a recording, fed by a test tone instead of the microphone.
    GError *error = nullptr;
    // The source ends the stream after 8 buffers, so runToEnd() normally returns well before its
    // limit.
    GstElement *encoding = gst_parse_launch(
        "audiotestsrc num-buffers=8 ! audioconvert ! audioresample ! audio/x-raw,rate=16000,channels=1 ! "
        "level ! audioconvert ! voaacenc bitrate=32000 ! aacparse ! mp4mux ! fakesink",
        &error);
    g_clear_error(&error);
    if (encoding) {
        runToEnd(encoding, 3 * GST_SECOND);
        gst_object_unref(encoding);
    }
    // Elements the tone did not pass through.
    for (const char *factory : {"filesink", "capsfilter"}) {
        // Making an element loads the plugin that provides it, so it can be dropped at once.
        if (GstElement *element = gst_element_factory_make(factory, nullptr))
            gst_object_unref(element);
    }

    // A server that does not answer holds only this thread.
    canOpenCaptureSource(device);
}

void GStreamerAudioRecorderBackend::configureCaptureSource(GstElement *source, const QString &device)
{
    if (!device.isEmpty())
        g_object_set(source, "device", device.toUtf8().constData(), nullptr);
    g_object_set(source, "client-name", "Zorvan", nullptr);
}

bool GStreamerAudioRecorderBackend::canOpenCaptureSource(const QString &device)
{
    try {
        ensureInitialized();
    } catch (const PlatformError &) {
        return false;
    }
    GstElement *source = gst_element_factory_make("pulsesrc", nullptr);
    if (!source)
        return false;
    configureCaptureSource(source, device);
    // The ready state connects to the audio server but opens no capture stream;
    // it fails when the server refuses or is absent.
    const bool opened = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return opened;
}
