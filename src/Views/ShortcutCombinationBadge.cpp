/*
 * Lays out two badges with a plus sign between them in a row that keeps its natural size.
 */
#include "Views/ShortcutCombinationBadge.h"

#include "Support/AppTheme.h"
#include "Views/ShortcutBadge.h"
#include "Views/ThemedLabel.h"

#include <QHBoxLayout>

ShortcutCombinationBadge::ShortcutCombinationBadge(const QString &leading, const QString &trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    leadingCap = new ShortcutBadge(leading);
    trailingCap = new ShortcutBadge(trailing);
    // Uses the same font values as ShortcutBadge::badgeFont(), so the sign matches the text in the
    // caps; change both together.
    auto *plus = new ThemedLabel(QStringLiteral("+"), AppTheme::systemFont(12, QFont::DemiBold, true),
                                 ThemedLabel::Foreground::secondary);
    layout->addWidget(leadingCap, 0, Qt::AlignVCenter);
    layout->addWidget(plus, 0, Qt::AlignVCenter);
    layout->addWidget(trailingCap, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
