/*
 * Lays out a row with wrapping title and detail on the left and an optional accessory on the
 * right. The detail label is created even without a detail, so setDetail() can reveal it later
 * without rebuilding the row.
 */
#include "Views/SettingsRow.h"

#include "Support/AppTheme.h"
#include "Views/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsRow::SettingsRow(const QString &title, const std::optional<QString> &detail, Qt::Alignment alignment,
                         QWidget *accessory, QWidget *parent)
    : QWidget(parent), accessoryWidget(accessory)
{
    // Only the vertical part of `alignment` is used; a value without one, such as Qt::AlignLeft,
    // falls back to centred.
    const Qt::Alignment vertical =
        alignment & Qt::AlignVertical_Mask ? alignment & Qt::AlignVertical_Mask : Qt::Alignment(Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(0);

    auto *texts = new QWidget;
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    // A hidden detail gets no gap, so the title stands alone without extra space.
    textLayout->setSpacing(detail ? 4 : 0);
    titleText = new ThemedLabel(title, AppTheme::rowTitle(), ThemedLabel::Foreground::primary, true);
    textLayout->addWidget(titleText);
    detailText =
        new ThemedLabel(detail.value_or(QString()), AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true);
    detailText->setVisible(detail.has_value());
    textLayout->addWidget(detailText);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    row->addWidget(texts, 1, vertical);
    row->addSpacing(16);
    if (accessory)
        row->addWidget(accessory, 0, vertical);
}

void SettingsRow::setDetail(const QString &detail)
{
    detailText->setText(detail);
    detailText->setVisible(true);
    // A row built without a detail has spacing 0, so the 4 used beside a visible detail is set
    // here.
    if (auto *textLayout = qobject_cast<QVBoxLayout *>(detailText->parentWidget()->layout()))
        textLayout->setSpacing(4);
}
