#pragma once

#include <QString>
#include <QWidget>

class ShortcutBadge;

// Two key caps joined by "+", for a key combination such as Fn + Space.
class ShortcutCombinationBadge : public QWidget {
    Q_OBJECT
public:
    ShortcutCombinationBadge(const QString &leading, const QString &trailing, QWidget *parent = nullptr);

    ShortcutBadge *leadingBadge() const { return leadingCap; }
    ShortcutBadge *trailingBadge() const { return trailingCap; }

private:
    ShortcutBadge *leadingCap = nullptr;
    ShortcutBadge *trailingCap = nullptr;
};
