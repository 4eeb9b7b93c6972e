#include "Platform/Linux/XkbInputSourceProvider.h"

#include "Platform/Linux/X11Display.h"

#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <unicode/locid.h>
#include <xkbcommon/xkbregistry.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBrules.h>

namespace {

// xkbregistry lists ISO 639-3 (and bibliographic) codes; ICU's canonical form
// gives the two-letter code where one exists.
std::optional<QString> twoLetterCode(const char *code)
{
    const icu::Locale locale = icu::Locale::createCanonical(code);
    const QString language = QString::fromLatin1(locale.getLanguage());
    if (language.size() != 2)
        return std::nullopt;
    return language;
}

QString sourceID(const QString &layout, const QString &variant)
{
    return variant.isEmpty() ? layout : layout + QLatin1Char('(') + variant + QLatin1Char(')');
}

} // namespace

XkbInputSourceProvider::XkbInputSourceProvider(QObject *parent) : InputSourceProvider(parent)
{
    display = X11Display::open();
    eventDisplay = X11Display::open();
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!display || !eventDisplay ||
        !XkbQueryExtension(eventDisplay->handle(), &opcode, &xkbEventBase, &errorBase, &major, &minor)) {
        display.reset();
        eventDisplay.reset();
        return;
    }
    Display *dpy = eventDisplay->handle();
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    XFlush(dpy);

    loadRegistry();
    if (const auto source = currentInputSource())
        announcedSourceID = source->sourceID;

    notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &XkbInputSourceProvider::readEvents);
}

XkbInputSourceProvider::~XkbInputSourceProvider() = default;

void XkbInputSourceProvider::loadRegistry()
{
    rxkb_context *context = rxkb_context_new(RXKB_CONTEXT_NO_FLAGS);
    if (!context)
        return;
    if (rxkb_context_parse_default_ruleset(context)) {
        for (rxkb_layout *layout = rxkb_layout_first(context); layout; layout = rxkb_layout_next(layout)) {
            LayoutInfo info;
            if (const char *description = rxkb_layout_get_description(layout))
                info.description = QString::fromUtf8(description);
            for (rxkb_iso639_code *code = rxkb_layout_get_iso639_first(layout); code;
                 code = rxkb_iso639_code_next(code)) {
                const auto language = twoLetterCode(rxkb_iso639_code_get_code(code));
                if (language && !info.languages.contains(*language))
                    info.languages.append(*language);
            }
            const QString name = QString::fromUtf8(rxkb_layout_get_name(layout));
            const char *variant = rxkb_layout_get_variant(layout);
            layouts.insert(sourceID(name, variant ? QString::fromUtf8(variant) : QString()), info);
        }
    }
    rxkb_context_unref(context);
}

std::optional<InputSourceProvider::InputSource> XkbInputSourceProvider::currentInputSource() const
{
    if (!display)
        return std::nullopt;
    Display *dpy = display->handle();

    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;

    XkbRF_VarDefsRec names{};
    char *rulesFile = nullptr;
    if (!XkbRF_GetNamesProp(dpy, &rulesFile, &names))
        return std::nullopt;
    const QStringList groupLayouts = QString::fromUtf8(names.layout ? names.layout : "").split(QLatin1Char(','));
    const QStringList groupVariants = QString::fromUtf8(names.variant ? names.variant : "").split(QLatin1Char(','));
    std::free(rulesFile);
    std::free(names.model);
    std::free(names.layout);
    std::free(names.variant);
    std::free(names.options);

    const int group = groupLayouts.isEmpty() ? 0 : state.group % groupLayouts.size();
    const QString layout = groupLayouts.value(group).trimmed();
    if (layout.isEmpty())
        return std::nullopt;
    const QString id = sourceID(layout, groupVariants.value(group).trimmed());

    InputSource source;
    source.sourceID = id;
    source.inputModeID = id;
    // A variant without its own description or languages takes its layout's.
    const LayoutInfo info = layouts.value(id);
    const LayoutInfo base = layouts.value(layout);
    const QString description = info.description.isEmpty() ? base.description : info.description;
    if (!description.isEmpty()) {
        const QByteArray english = description.toUtf8();
        source.localizedName = QString::fromUtf8(dgettext("xkeyboard-config", english.constData()));
    }
    source.languages = info.languages.isEmpty() ? base.languages : info.languages;
    return source;
}

void XkbInputSourceProvider::readEvents()
{
    Display *dpy = eventDisplay->handle();
    bool changed = false;
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type != xkbEventBase)
            continue;
        const auto *xkb = reinterpret_cast<const XkbEvent *>(&event);
        if (xkb->any.xkb_type == XkbNewKeyboardNotify)
            changed = true;
        else if (xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbGroupStateMask))
            changed = true;
    }
    if (!changed)
        return;
    // Several notifications for one switch (and a new keymap that keeps the
    // same layout in front) are one change of the selected source at most.
    const auto source = currentInputSource();
    const std::optional<QString> id = source ? source->sourceID : std::nullopt;
    if (id == announcedSourceID)
        return;
    announcedSourceID = id;
    Q_EMIT selectedInputSourceChanged();
}
