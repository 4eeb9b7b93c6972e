#include "Platform/Linux/GStreamerAudioRecorderBackend.h"

#include "Platform/Linux/GStreamerAudioRecorder.h"
#include "Platform/PlatformError.h"

#include <gst/gst.h>
#include <mutex>

GStreamerAudioRecorderBackend::GStreamerAudioRecorderBackend(const QString &device) : m_device(device) {}

std::shared_ptr<PlatformAudioRecorder> GStreamerAudioRecorderBackend::makeRecorder(const QString &filePath,
                                                                                   const Settings &settings)
{
    ensureInitialized();
    return std::make_shared<GStreamerAudioRecorder>(filePath, settings, m_device);
}

void GStreamerAudioRecorderBackend::ensureInitialized()
{
    static std::once_flag once;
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
