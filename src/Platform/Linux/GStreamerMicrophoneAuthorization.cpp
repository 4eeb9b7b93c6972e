#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"

#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/PlatformError.h"

#include <gst/gst.h>

GStreamerMicrophoneAuthorization::GStreamerMicrophoneAuthorization(const QString &device) : m_device(device) {}

MicrophoneAuthorization::Status GStreamerMicrophoneAuthorization::authorizationStatus() const
{
    if (!m_checked)
        return Status::notDetermined;
    return canOpenSource() ? Status::authorized : Status::denied;
}

QCoro::Task<bool> GStreamerMicrophoneAuthorization::requestAccess()
{
    m_checked = true;
    co_return canOpenSource();
}

bool GStreamerMicrophoneAuthorization::canOpenSource() const
{
    try {
        GStreamerAudioRecorderBackend::ensureInitialized();
    } catch (const PlatformError &) {
        return false;
    }
    GstElement *source = gst_element_factory_make("pulsesrc", nullptr);
    if (!source)
        return false;
    if (!m_device.isEmpty())
        g_object_set(source, "device", m_device.toUtf8().constData(), nullptr);
    // Opening the source connects to the audio server; it refuses or is absent otherwise.
    bool opened = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return opened;
}
