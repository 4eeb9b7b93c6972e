/*
 * Loads the xkbregistry layout list once into two hashes and answers lookups from them. The
 * constructor copies names, descriptions and languages out of the C library, filing each layout
 * under its source ID and indexing that ID by description. inputSource() goes from layout and
 * variant to a described source, and layoutForDescription() goes the other way through the index.
 */
#include "Platform/Linux/XkbLayoutRegistry.h"

#include <libintl.h>
#include <unicode/locid.h>
#include <xkbcommon/xkbregistry.h>

namespace {

// xkbregistry lists ISO 639-3 (and bibliographic) codes; ICU's canonical form
// gives the two-letter code where one exists.
std::optional<QString> twoLetterCode(const char *code)
{
    // For example "deu" becomes "de"; a language that has just a three-letter code keeps it and is
    // dropped by the size check.
    const icu::Locale locale = icu::Locale::createCanonical(code);
    const QString language = QString::fromLatin1(locale.getLanguage());
    if (language.size() != 2)
        return std::nullopt;
    return language;
}

// Serves both as the hash key and as the public ID, so storing and looking up must both go through
// it: "de" with "nodeadkeys" gives "de(nodeadkeys)".
QString sourceID(const QString &layout, const QString &variant)
{
    return variant.isEmpty() ? layout : layout + QLatin1Char('(') + variant + QLatin1Char(')');
}

} // namespace

const XkbLayoutRegistry &XkbLayoutRegistry::shared()
{
    static const XkbLayoutRegistry registry;
    return registry;
}

XkbLayoutRegistry::XkbLayoutRegistry()
{
    rxkb_context *context = rxkb_context_new(RXKB_CONTEXT_NO_FLAGS);
    // The registry then stays empty; inputSource() still returns IDs, but without name or
    // languages.
    if (!context)
        return;
    if (rxkb_context_parse_default_ruleset(context)) {
        for (rxkb_layout *layout = rxkb_layout_first(context); layout; layout = rxkb_layout_next(layout)) {
            LayoutInfo info;
            info.layout = QString::fromUtf8(rxkb_layout_get_name(layout));
            if (const char *variant = rxkb_layout_get_variant(layout))
                info.variant = QString::fromUtf8(variant);
            if (const char *description = rxkb_layout_get_description(layout))
                info.description = QString::fromUtf8(description);
            for (rxkb_iso639_code *code = rxkb_layout_get_iso639_first(layout); code;
                 code = rxkb_iso639_code_next(code)) {
                const auto language = twoLetterCode(rxkb_iso639_code_get_code(code));
                // Different three-letter codes can shorten to the same two letters, hence the
                // duplicate check.
                if (language && !info.languages.contains(*language))
                    info.languages.append(*language);
            }
            const QString key = sourceID(info.layout, info.variant);
            // The first layout with a given description keeps it, whereas a repeated key in
            // layouts replaces the earlier entry.
            if (!info.description.isEmpty() && !keysByDescription.contains(info.description))
                keysByDescription.insert(info.description, key);
            layouts.insert(key, info);
        }
    }
    rxkb_context_unref(context);
}

InputSourceProvider::InputSource XkbLayoutRegistry::inputSource(const QString &layout, const QString &variant) const
{
    const QString id = sourceID(layout, variant);
    InputSourceProvider::InputSource source;
    source.sourceID = id;
    source.inputModeID = id;
    // value() gives an empty LayoutInfo for an unknown ID, so an unlisted variant falls back to
    // its base layout below.
    const LayoutInfo info = layouts.value(id);
    const LayoutInfo base = layouts.value(layout);
    const QString description = info.description.isEmpty() ? base.description : info.description;
    if (!description.isEmpty()) {
        // dgettext returns its argument when there is no translation, so this buffer must outlive
        // the conversion back to QString.
        const QByteArray english = description.toUtf8();
        source.localizedName = QString::fromUtf8(dgettext("xkeyboard-config", english.constData()));
    }
    source.languages = info.languages.isEmpty() ? base.languages : info.languages;
    return source;
}

std::optional<std::pair<QString, QString>> XkbLayoutRegistry::layoutForDescription(const QString &description) const
{
    const auto key = keysByDescription.constFind(description);
    if (key == keysByDescription.constEnd())
        return std::nullopt;
    // The constructor adds a layout for each key it indexes, so this lookup finds one. The
    // reference extends the life of the copy that the const operator[] returns.
    const LayoutInfo &info = layouts[*key];
    return std::make_pair(info.layout, info.variant);
}
