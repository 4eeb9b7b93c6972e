/*
 * Lays out a warning symbol beside a wrapping text. The text can be replaced at any time, while
 * the symbol is a pixmap and has to be drawn again when the theme changes.
 */
#include "Views/InlineNotice.h"

#include "Support/AppTheme.h"
#include "Views/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>

InlineNotice::InlineNotice(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    symbol = new QLabel;
    symbol->setContentsMargins(0, 1, 0, 0);
    row->addWidget(symbol, 0, Qt::AlignTop);
    label = new ThemedLabel(text, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true);
    row->addWidget(label, 1, Qt::AlignTop);
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

QString InlineNotice::text() const
{
    return label->text();
}

void InlineNotice::setText(const QString &text)
{
    label->setText(text);
}

// Runs once from the constructor, after the symbol label exists, and again on each theme change.
// With a font height of 18 the symbol is drawn at 16.
void InlineNotice::applyTheme()
{
    // The symbol sits on the first line of the text, sized like its letters.
    const int size = QFontMetrics(AppTheme::rowDetail()).height() - 2;
    symbol->setPixmap(AppTheme::symbol(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::orange(), size,
                                       devicePixelRatioF()));
}
