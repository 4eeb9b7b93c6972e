/*
 * Keeps a label's palette in step with the theme: applyTheme() picks the colour from the provider
 * if one is set, otherwise from the foreground level, and runs at construction, after either
 * setter and on each theme change.
 */
#include "Views/ThemedLabel.h"

#include "Support/AppTheme.h"

ThemedLabel::ThemedLabel(const QString &text, const QFont &font, Foreground foreground, bool wraps, QWidget *parent)
    : QLabel(parent), level(foreground)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wraps);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (wraps) {
        // As tall as the wrapped text at the width given, never taller.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

void ThemedLabel::setColorProvider(std::function<QColor()> provider)
{
    colorProvider = std::move(provider);
    applyTheme();
}

void ThemedLabel::setForeground(Foreground foreground)
{
    level = foreground;
    // The provider wins over the level in applyTheme(), so it must go for the new level to show.
    colorProvider = nullptr;
    applyTheme();
}

void ThemedLabel::applyTheme()
{
    QColor color;
    if (colorProvider)
        color = colorProvider();
    else if (level == Foreground::secondary)
        color = AppTheme::secondaryText();
    else if (level == Foreground::accent)
        color = AppTheme::accent();
    else
        color = AppTheme::primaryText();
    // Changes a copy of the current palette, which leaves its other roles as they were.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}
