/*
 * Reads the desktop's selected input source from GSettings and signals when it changes. The
 * constructor connects both list keys to one static callback, which hands over to the object; that
 * recomputes the source from the settings and lets the change filter decide whether to emit. If
 * the schema or either key is absent, the settings pointer stays null and no source is reported.
 */
#include "Platform/Linux/GSettingsInputSourceProvider.h"

#include "Platform/Linux/XkbLayoutRegistry.h"

#include <gio/gio.h>

namespace {

const char *const schemaID = "org.gnome.desktop.input-sources";

// The first (type, id) pair of an a(ss) setting.
std::optional<std::pair<QString, QString>> firstSource(GSettings *settings, const char *key)
{
    GVariant *value = g_settings_get_value(settings, key);
    std::optional<std::pair<QString, QString>> first;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(ss)")) && g_variant_n_children(value) > 0) {
        const char *type = nullptr;
        const char *id = nullptr;
        // The "&s" strings point into the variant, so they are copied to QString before it is
        // released.
        g_variant_get_child(value, 0, "(&s&s)", &type, &id);
        first = std::make_pair(QString::fromUtf8(type), QString::fromUtf8(id));
    }
    g_variant_unref(value);
    return first;
}

} // namespace

GSettingsInputSourceProvider::GSettingsInputSourceProvider(QObject *parent) : InputSourceProvider(parent)
{
    // GSettings ends the process for a schema or key it does not know: look first.
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    GSettingsSchema *schema = schemas ? g_settings_schema_source_lookup(schemas, schemaID, TRUE) : nullptr;
    if (!schema)
        return;
    const bool complete =
        g_settings_schema_has_key(schema, "mru-sources") && g_settings_schema_has_key(schema, "sources");
    g_settings_schema_unref(schema);
    if (!complete)
        return;
    settings = g_settings_new(schemaID);
    g_signal_connect(settings, "changed::mru-sources", G_CALLBACK(&onSettingChanged), this);
    g_signal_connect(settings, "changed::sources", G_CALLBACK(&onSettingChanged), this);
    // Reading after connecting matters: GSettings reports changes only for keys read while a
    // handler is connected.
    changes.emplace(currentInputSource());
}

GSettingsInputSourceProvider::~GSettingsInputSourceProvider()
{
    if (settings) {
        // Disconnects both handlers before dropping the reference, since another holder could keep
        // the settings object alive and call into a destroyed provider.
        g_signal_handlers_disconnect_by_data(settings, this);
        g_object_unref(settings);
    }
}

std::optional<InputSourceProvider::InputSource> GSettingsInputSourceProvider::currentInputSource() const
{
    if (!settings)
        return std::nullopt;
    auto source = firstSource(settings, "mru-sources");
    // Consulted only when the first list is empty; an entry there with an empty id gives no
    // source.
    if (!source)
        source = firstSource(settings, "sources");
    if (!source || source->second.isEmpty())
        return std::nullopt;
    const auto &[type, id] = *source;
    if (type == QLatin1String("xkb")) {
        // GNOME writes a variant as "layout+variant".
        const qsizetype plus = id.indexOf(QLatin1Char('+'));
        // "us+dvorak" has its plus at 2, giving "us" and "dvorak"; plain "us" passes an empty
        // variant.
        return XkbLayoutRegistry::shared().inputSource(plus < 0 ? id : id.left(plus),
                                                       plus < 0 ? QString() : id.mid(plus + 1));
    }
    InputSource engine;
    engine.sourceID = id;
    engine.inputModeID = id;
    return engine;
}

void GSettingsInputSourceProvider::onSettingChanged(GSettings *, const char *, void *self)
{
    static_cast<GSettingsInputSourceProvider *>(self)->announceChange();
}

void GSettingsInputSourceProvider::announceChange()
{
    if (changes && changes->changed(currentInputSource()))
        Q_EMIT selectedInputSourceChanged();
}
