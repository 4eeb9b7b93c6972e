#pragma once

#include "Platform/InputSourceProvider.h"

#include <QHash>

// xkeyboard-config's list of layouts (through xkbregistry): turns a layout and
// variant into an input source, with the layout's description as its name and
// its ISO 639 languages as two-letter codes. Read once per process.
class XkbLayoutRegistry {
public:
    static const XkbLayoutRegistry &shared();

    // The source of a layout: "layout" or "layout(variant)" as source and input
    // mode id; a variant without its own description or languages takes its layout's.
    InputSourceProvider::InputSource inputSource(const QString &layout, const QString &variant) const;
    // The layout and variant whose English description this is, as desktops
    // that report only descriptions name them.
    std::optional<std::pair<QString, QString>> layoutForDescription(const QString &description) const;

private:
    XkbLayoutRegistry();

    struct LayoutInfo {
        QString layout;
        QString variant;
        QString description;
        QStringList languages;
    };

    QHash<QString, LayoutInfo> layouts; // keyed by "layout" or "layout(variant)"
    QHash<QString, QString> keysByDescription;
};
