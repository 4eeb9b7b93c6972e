#include "Platform/Linux/SwayInputSourceProvider.h"

#include "Platform/Linux/SwayIpc.h"
#include "Platform/Linux/XkbLayoutRegistry.h"

#include <QJsonArray>

namespace {

bool hasLayouts(const QJsonObject &input)
{
    return input.value(QStringLiteral("type")).toString() == QLatin1String("keyboard") &&
           !input.value(QStringLiteral("xkb_layout_names")).toArray().isEmpty();
}

// The keyboard to read: the one last switched, else the first real keyboard,
// else the first virtual one (ours and wtype's sit on the seat too).
std::optional<QJsonObject> keyboardInUse(const QJsonArray &inputs, const QString &preferred)
{
    std::optional<QJsonObject> real, any;
    for (const QJsonValue &value : inputs) {
        const QJsonObject input = value.toObject();
        if (!hasLayouts(input))
            continue;
        if (!preferred.isEmpty() && input.value(QStringLiteral("identifier")).toString() == preferred)
            return input;
        if (!any)
            any = input;
        const bool isVirtual = input.value(QStringLiteral("name")).toString().contains(QLatin1String("virtual"));
        if (!real && !isVirtual)
            real = input;
    }
    return real ? real : any;
}

} // namespace

SwayInputSourceProvider::SwayInputSourceProvider(const QString &socketPath, QObject *parent)
    : InputSourceProvider(parent), ipc(new SwayIpc(socketPath, this))
{
    changes.emplace(currentInputSource());
    connect(ipc, &SwayIpc::eventReceived, this, &SwayInputSourceProvider::handleEvent);
    ipc->subscribeEvents({QStringLiteral("input")});
}

SwayInputSourceProvider::~SwayInputSourceProvider() = default;

std::optional<InputSourceProvider::InputSource> SwayInputSourceProvider::currentInputSource() const
{
    const auto inputs = ipc->request(SwayIpc::MessageType::getInputs);
    if (!inputs)
        return std::nullopt;
    const auto keyboard = keyboardInUse(inputs->array(), lastSwitchedKeyboard);
    if (!keyboard)
        return std::nullopt;
    const QJsonArray names = keyboard->value(QStringLiteral("xkb_layout_names")).toArray();
    const int index = keyboard->value(QStringLiteral("xkb_active_layout_index")).toInt(-1);
    if (index < 0 || index >= names.size())
        return std::nullopt;
    const QString description = names.at(index).toString();
    const auto layout = XkbLayoutRegistry::shared().layoutForDescription(description);
    if (!layout) {
        // A layout the registry does not list still has a name to match languages by.
        InputSource source;
        source.localizedName = description;
        return source;
    }
    return XkbLayoutRegistry::shared().inputSource(layout->first, layout->second);
}

void SwayInputSourceProvider::handleEvent(quint32 type, const QJsonObject &event)
{
    if (type != SwayIpc::inputEvent)
        return;
    const QString change = event.value(QStringLiteral("change")).toString();
    if (change == QLatin1String("xkb_layout"))
        lastSwitchedKeyboard =
            event.value(QStringLiteral("input")).toObject().value(QStringLiteral("identifier")).toString();
    // A switch on several keyboards, a new keymap with the same layout in front,
    // devices coming and going: one change of the selected source at most.
    if (changes->changed(currentInputSource()))
        Q_EMIT selectedInputSourceChanged();
}
