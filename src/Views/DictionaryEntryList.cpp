#include "Views/DictionaryEntryList.h"

#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/SettingsDivider.h"
#include "Views/SettingsSurface.h"
#include "Views/WrappedTextLabel.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Rows are measured at these few widths at most (the layout asks for its
// minimum, preferred and actual width).
constexpr qsizetype keptWidths = 3;

// True when the text sits on one line of `width` in the font itself (another
// font standing in for a missing character may make the line taller).
bool fitsOneLine(const QString &text, const QFontMetrics &metrics, int width)
{
    for (const QChar character : text) {
        if (character.isSurrogate() || !metrics.inFont(character))
            return false;
    }
    return metrics.horizontalAdvance(text) < width;
}

} // namespace

DictionaryEntryList::DictionaryEntryList(QWidget *header, QWidget *emptyText, QWidget *parent)
    : QWidget(parent), header(header), emptyText(emptyText)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    surface = new SettingsSurface(this);
    content = new QWidget(surface);
    header->setParent(content);
    headerDivider = new SettingsDivider(content);
    emptyText->setParent(content);
}

QString DictionaryEntryList::key(const AppModel::CustomDictionaryEntry &entry)
{
    return entry.replacement ? entry.term + QChar(0) + *entry.replacement : entry.term;
}

QWidget *DictionaryEntryList::makeRow(const AppModel::CustomDictionaryEntry &entry)
{
    auto *row = new QWidget(content);
    row->setObjectName(QStringLiteral("DictionaryEntryRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *term = new WrappedTextLabel(entry.term, AppTheme::body());
    term->setObjectName(QStringLiteral("term"));
    texts->addWidget(term);
    if (entry.replacement) {
        auto *replacementLine = new QHBoxLayout;
        replacementLine->setSpacing(6);
        auto *arrow = new QLabel;
        const int size = QFontMetrics(AppTheme::systemFont(11, QFont::DemiBold)).height() - 2;
        auto paintArrow = [arrow, size] {
            arrow->setPixmap(AppTheme::symbol(QStringLiteral("arrow.turn.down.right"), AppTheme::secondaryText(), size,
                                              arrow->devicePixelRatioF()));
        };
        paintArrow();
        AppTheme::onChange(arrow, paintArrow);
        replacementLine->addWidget(arrow, 0, Qt::AlignVCenter);
        auto *replacement =
            new WrappedTextLabel(*entry.replacement, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary);
        replacement->setObjectName(QStringLiteral("replacement"));
        replacementLine->addWidget(replacement, 1, Qt::AlignVCenter);
        texts->addLayout(replacementLine);
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(16);

    auto *remove = new CapsuleButton(QStringLiteral("Remove"), CapsuleButton::Kind::bordered);
    remove->setDestructive(true);
    remove->setAutoDefault(false);
    // A click leaves keyboard focus where it was.
    remove->setFocusPolicy(Qt::TabFocus);
    connect(remove, &QPushButton::pressed, this, &DictionaryEntryList::removePressed);
    connect(remove, &QPushButton::clicked, this, [this, entry] { Q_EMIT removeRequested(entry); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

void DictionaryEntryList::setEntries(const QList<AppModel::CustomDictionaryEntry> &value)
{
    entries = value;
    for (Measurement &measurement : measurements)
        measurement.listed = -1;
    updateGeometry();
    placeSlice();
}

QList<QWidget *> DictionaryEntryList::rows() const
{
    return shownRows;
}

DictionaryEntryList::RowMetrics DictionaryEntryList::rowMetricsFor(int width) const
{
    // Rows of one line of each kind, laid out at this width, give the height
    // of every row that fits on one line and the room its texts have.
    RowMetrics metrics;
    for (const bool withReplacement : {false, true}) {
        QWidget *sample = const_cast<DictionaryEntryList *>(this)->makeRow(
            {QStringLiteral("X"), withReplacement ? std::optional<QString>(QStringLiteral("X")) : std::nullopt});
        sample->hide();
        sample->ensurePolished();
        const int height = sample->heightForWidth(width);
        sample->layout()->setGeometry(QRect(0, 0, width, height));
        metrics.singleLine[withReplacement] = height;
        if (withReplacement)
            metrics.replacementWidth = sample->findChild<QLabel *>(QStringLiteral("replacement"))->width();
        else
            metrics.termWidth = sample->findChild<QLabel *>(QStringLiteral("term"))->width();
        delete sample;
    }
    return metrics;
}

int DictionaryEntryList::rowHeight(const AppModel::CustomDictionaryEntry &entry, int width,
                                   const RowMetrics &metrics) const
{
    const QFontMetrics termMetrics(AppTheme::body());
    const QFontMetrics replacementMetrics(AppTheme::rowDetail());
    if (fitsOneLine(entry.term, termMetrics, metrics.termWidth) &&
        (!entry.replacement || fitsOneLine(*entry.replacement, replacementMetrics, metrics.replacementWidth)))
        return metrics.singleLine[entry.replacement.has_value()];
    // A wrapping or unusual text: measure a row of its own.
    QWidget *sample = const_cast<DictionaryEntryList *>(this)->makeRow(entry);
    sample->hide();
    sample->ensurePolished();
    const int height = sample->heightForWidth(width);
    delete sample;
    return height;
}

DictionaryEntryList::Measurement &DictionaryEntryList::measurementFor(int width) const
{
    auto found = std::find_if(measurements.begin(), measurements.end(),
                              [width](const Measurement &measurement) { return measurement.width == width; });
    if (found == measurements.end()) {
        Measurement measurement;
        measurement.width = width;
        measurements.prepend(std::move(measurement));
        if (measurements.size() > keptWidths)
            measurements.removeLast();
        found = measurements.begin();
    }
    Measurement &measurement = *found;
    if (measurement.listed < 0) {
        // Entries measured before keep their height; only new ones are measured.
        std::optional<RowMetrics> metrics;
        QHash<QString, int> heights;
        heights.reserve(entries.size());
        measurement.tops.resize(entries.size());
        int top = headerHeight(width) + 1;
        for (qsizetype index = 0; index < entries.size(); ++index) {
            const QString entryKey = key(entries[index]);
            int height = measurement.rowHeights.value(entryKey, -1);
            if (height < 0) {
                if (!metrics)
                    metrics = rowMetricsFor(width);
                height = rowHeight(entries[index], width, *metrics);
            }
            heights.insert(entryKey, height);
            measurement.tops[index] = top;
            top += height + 1;
        }
        measurement.rowHeights = std::move(heights);
        measurement.total = entries.isEmpty() ? headerHeight(width) + 1 + emptyText->heightForWidth(width) : top - 1;
        measurement.listed = 0;
    }
    return measurement;
}

int DictionaryEntryList::headerHeight(int width) const
{
    return header->hasHeightForWidth() ? header->heightForWidth(width) : header->sizeHint().height();
}

int DictionaryEntryList::heightForWidth(int width) const
{
    return measurementFor(width).total;
}

QSize DictionaryEntryList::sizeHint() const
{
    const int width = std::max(header->sizeHint().width(), emptyText->sizeHint().width());
    return QSize(width, measurements.isEmpty() ? headerHeight(width) + 1 : measurements.first().total);
}

QSize DictionaryEntryList::minimumSizeHint() const
{
    return QSize(std::max(header->minimumSizeHint().width(), emptyText->minimumSizeHint().width()), 0);
}

bool DictionaryEntryList::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        watchViewport();
        placeSlice();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measurements.clear();
    return QWidget::event(event);
}

bool DictionaryEntryList::eventFilter(QObject *watched, QEvent *event)
{
    if (scrollArea && watched == scrollArea->viewport() && event->type() == QEvent::Resize)
        placeSlice();
    return QWidget::eventFilter(watched, event);
}

void DictionaryEntryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSlice();
}

void DictionaryEntryList::watchViewport()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(ancestor);
    if (area == scrollArea)
        return;
    if (scrollArea) {
        scrollArea->viewport()->removeEventFilter(this);
        disconnect(scrollArea->verticalScrollBar(), nullptr, this, nullptr);
    }
    scrollArea = area;
    if (scrollArea) {
        scrollArea->viewport()->installEventFilter(this);
        connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &DictionaryEntryList::placeSlice);
    }
}

void DictionaryEntryList::placeSlice()
{
    const int width = this->width();
    if (width <= 0)
        return;
    const Measurement &measurement = measurementFor(width);
    const int total = measurement.total;

    // The part of the card in or near the viewport.
    int visibleTop = 0, visibleBottom = total;
    if (scrollArea && scrollArea->viewport()->isAncestorOf(this)) {
        visibleTop = mapFrom(scrollArea->viewport(), QPoint(0, 0)).y();
        visibleBottom = visibleTop + scrollArea->viewport()->height();
    }
    const int sliceTop = std::clamp(visibleTop - sliceMargin, 0, total);
    const int sliceBottom = std::clamp(visibleBottom + sliceMargin, sliceTop, total);
    surface->setGeometry(0, sliceTop, width, sliceBottom - sliceTop);
    content->setGeometry(0, -sliceTop, width, total);

    const int headerBottom = headerHeight(width);
    header->setGeometry(0, 0, width, headerBottom);
    headerDivider->setGeometry(0, headerBottom, width, 1);
    emptyText->setVisible(entries.isEmpty());
    if (entries.isEmpty())
        emptyText->setGeometry(0, headerBottom + 1, width, total - headerBottom - 1);

    // The rows in the slice: the first whose bottom reaches into it, then on.
    const auto first = std::upper_bound(measurement.tops.cbegin(), measurement.tops.cend(), sliceTop);
    qsizetype index = std::max<qsizetype>(0, (first - measurement.tops.cbegin()) - 1);
    QHash<QString, Row> placed;
    shownRows.clear();
    for (; index < entries.size() && measurement.tops[index] < sliceBottom; ++index) {
        const QString entryKey = key(entries[index]);
        Row row = built.take(entryKey);
        if (!row.widget)
            row.widget = makeRow(entries[index]);
        const int top = measurement.tops[index];
        row.widget->setGeometry(0, top, width, measurement.rowHeights.value(entryKey));
        row.widget->show();
        if (index > 0) {
            if (!row.divider)
                row.divider = new SettingsDivider(content);
            row.divider->setGeometry(0, top - 1, width, 1);
            row.divider->show();
        } else if (row.divider) {
            row.divider->deleteLater();
            row.divider = nullptr;
        }
        placed.insert(entryKey, row);
        shownRows.append(row.widget);
    }
    // Rows that left the slice or the list go; a row's own button may be the sender.
    for (const Row &row : std::as_const(built)) {
        row.widget->hide();
        row.widget->deleteLater();
        if (row.divider) {
            row.divider->hide();
            row.divider->deleteLater();
        }
    }
    built = std::move(placed);
}
