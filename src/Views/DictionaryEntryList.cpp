/*
 * Shows a long list of entries while keeping widgets just for the rows that cross the part last
 * given to showPart. Both setEntries and showPart end in placeRows, which asks measurementFor for
 * the row positions at the current width, then reuses, makes or drops row widgets. The cached
 * measurements are shared with heightForWidth and sizeHint, so a layout query and the placing of
 * rows rest on the same numbers. Heights are computed from font metrics and a pair of sample rows,
 * which ties rowHeight to the margins and spacing set in makeRow. A change of width alone moves
 * nothing here: rows follow at the next showPart or setEntries.
 */
#include "Views/DictionaryEntryList.h"

#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/SettingsDivider.h"
#include "Views/WrappedTextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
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
    // Short plain text fits when even its widest letters would.
    const bool printableAscii = std::all_of(text.cbegin(), text.cend(), [](QChar character) {
        return character.unicode() >= 0x20 && character.unicode() < 0x7f;
    });
    // The product is taken in qsizetype so that a very long text cannot overflow int. With a
    // widest letter of 20 and 10 characters, 200 is below a width of 250 and the text need not be
    // measured.
    if (printableAscii && qsizetype(metrics.maxWidth()) * text.size() < width)
        return true;
    // False means "not known to fit" and merely sends the text to the full measurement. Half of a
    // surrogate pair cannot be looked up in the font on its own, so such texts go that way too.
    for (const QChar character : text) {
        if (character.isSurrogate() || !metrics.inFont(character))
            return false;
    }
    return metrics.horizontalAdvance(text) < width;
}

} // namespace

// Both widgets passed in become children of the list, which from then on places them itself in
// placeRows; there is no layout.
DictionaryEntryList::DictionaryEntryList(QWidget *header, QWidget *emptyText, QWidget *parent)
    : QWidget(parent), header(header), emptyText(emptyText)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    header->setParent(this);
    headerDivider = new SettingsDivider(this);
    emptyText->setParent(this);
}

// Identifies an entry in the height cache and among the built rows. The null character keeps term
// "a" with replacement "b" apart from the plain term "ab", and an empty replacement apart from
// none.
QString DictionaryEntryList::key(const AppModel::CustomDictionaryEntry &entry)
{
    return entry.replacement ? entry.term + QChar(0) + *entry.replacement : entry.term;
}

// Builds a row for display and also the samples of rowMetricsFor, which finds the parts by their
// object names. The margins of 16 and the spacing of 4 reappear as 32 and 4 in rowHeight, so
// change them together.
QWidget *DictionaryEntryList::makeRow(const AppModel::CustomDictionaryEntry &entry)
{
    auto *row = new QWidget(this);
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
        arrow->setObjectName(QStringLiteral("arrow"));
        const int size = QFontMetrics(AppTheme::systemFont(11, QFont::DemiBold)).height() - 2;
        // The symbol is a pixmap with its colour and pixel ratio baked in, so it is painted once
        // now and again when the theme changes.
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
    // A button emits pressed before clicked, which lets the page put focus back before the removal
    // is requested.
    connect(remove, &QPushButton::pressed, this, &DictionaryEntryList::removePressed);
    // The entry is captured by value: the row's index may shift as other entries come and go, but
    // its button still names the right one.
    connect(remove, &QPushButton::clicked, this, [this, entry] { Q_EMIT removeRequested(entry); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

void DictionaryEntryList::setEntries(const QList<AppModel::CustomDictionaryEntry> &value)
{
    // Rows ahead of the first change keep their place; an add appends, so
    // it measures nothing but the new row.
    const qsizetype common =
        std::mismatch(entries.cbegin(), entries.cend(), value.cbegin(), value.cend()).first - entries.cbegin();
    // The common prefix has to be found before the old entries are overwritten here.
    entries = value;
    // Going from a, b, c to a, c gives a common prefix of 1, so positions are kept for a and
    // worked out again from index 1. The smaller value wins because a width not used lately may
    // have fewer valid rows than the prefix.
    for (Measurement &measurement : measurements) {
        measurement.measured = std::min(measurement.measured, common);
        measurement.current = false;
    }
    updateGeometry();
    // A listener may answer this by calling showPart; the rows are then placed with the new part,
    // and placing them once more below does no harm.
    Q_EMIT heightChanged();
    placeRows();
}

// The part is remembered so that setEntries can place rows again without being told it anew. An
// empty part leaves the existing rows untouched.
void DictionaryEntryList::showPart(const QRect &value)
{
    part = value;
    placeRows();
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
        // The cast is needed because makeRow parents the row to this list; the sample is deleted
        // again before the loop goes on.
        QWidget *sample = const_cast<DictionaryEntryList *>(this)->makeRow(
            {QStringLiteral("X"), withReplacement ? std::optional<QString>(QStringLiteral("X")) : std::nullopt});
        // An explicit hide keeps the sample from appearing along with its parent, and polishing
        // applies the style before anything is measured.
        sample->hide();
        sample->ensurePolished();
        const int height = sample->heightForWidth(width);
        // Setting the layout's geometry directly gives the children their sizes without the row
        // being shown.
        sample->layout()->setGeometry(QRect(0, 0, width, height));
        metrics.singleLine[withReplacement] = height;
        const QLabel *term = sample->findChild<QLabel *>(QStringLiteral("term"));
        metrics.termWidth = term->width();
        metrics.termLine = term->height();
        metrics.buttonHeight = sample->findChild<CapsuleButton *>()->height();
        if (withReplacement) {
            const QLabel *replacement = sample->findChild<QLabel *>(QStringLiteral("replacement"));
            metrics.replacementWidth = replacement->width();
            metrics.replacementLine = replacement->height();
            metrics.arrowHeight = sample->findChild<QLabel *>(QStringLiteral("arrow"))->sizeHint().height();
        }
        delete sample;
    }
    return metrics;
}

// Works out the height a row from makeRow would have, without building it. The fonts here must be
// the ones makeRow uses.
int DictionaryEntryList::rowHeight(const AppModel::CustomDictionaryEntry &entry, const RowMetrics &metrics) const
{
    const QFont termFont = AppTheme::body();
    const QFont replacementFont = AppTheme::rowDetail();
    const bool termFits = fitsOneLine(entry.term, QFontMetrics(termFont), metrics.termWidth);
    const bool replacementFits =
        !entry.replacement || fitsOneLine(*entry.replacement, QFontMetrics(replacementFont), metrics.replacementWidth);
    if (termFits && replacementFits)
        return metrics.singleLine[entry.replacement.has_value()];
    // A text that wraps: the row's column grows by its lines, beside the button.
    int column = termFits ? metrics.termLine : WrappedTextLabel::textHeight(entry.term, termFont, metrics.termWidth);
    // For a wrapped term of 40, a replacement line of 16 and an arrow of 14, the column is 40 + 4
    // + 16 = 60. With a button of 28 the row is then 32 + 60 = 92 high.
    if (entry.replacement) {
        const int replacement = replacementFits ? metrics.replacementLine
                                                : WrappedTextLabel::textHeight(*entry.replacement, replacementFont,
                                                                               metrics.replacementWidth);
        column += 4 + std::max(metrics.arrowHeight, replacement);
    }
    return 32 + std::max(metrics.buttonHeight, column);
}

// Finds or creates the measurement for a width and brings it up to date with the entries. The
// reference points into the list of measurements, so it holds until that list next changes.
DictionaryEntryList::Measurement &DictionaryEntryList::measurementFor(int width) const
{
    auto found = std::find_if(measurements.begin(), measurements.end(),
                              [width](const Measurement &measurement) { return measurement.width == width; });
    if (found == measurements.end()) {
        Measurement measurement;
        measurement.width = width;
        // Finding a width again does not move it forward, so the one dropped is the oldest made,
        // not the least recently used.
        measurements.prepend(std::move(measurement));
        if (measurements.size() > keptWidths)
            measurements.removeLast();
        // Prepending invalidates the iterator, so it is taken afresh.
        found = measurements.begin();
    }
    Measurement &measurement = *found;
    // Heights of removed entries stay cached by key, so adding one back costs nothing. The cache
    // is emptied once it outgrows the list: with 10 entries, when it holds more than 84. Rows
    // before `measured` do not suffer, since their values sit in the two lists.
    if (!measurement.current) {
        // Entries measured before keep their height; only new ones are measured.
        if (measurement.rowHeights.size() > 2 * entries.size() + 64)
            measurement.rowHeights.clear();
        measurement.heights.resize(entries.size());
        measurement.tops.resize(entries.size());
        qsizetype index = measurement.measured;
        // Each row is preceded by a divider of 1. A header of 60 and rows of 50 and 70 give tops
        // of 61 and 112, and a total of 182.
        int top =
            index == 0 ? headerHeight(width) + 1 : measurement.tops[index - 1] + measurement.heights[index - 1] + 1;
        for (; index < entries.size(); ++index) {
            const QString entryKey = key(entries[index]);
            auto height = measurement.rowHeights.constFind(entryKey);
            // Sample rows are built when a height is missing for the first time at this width, so
            // a fully cached list makes none.
            if (height == measurement.rowHeights.cend()) {
                if (!measurement.rowMetrics)
                    measurement.rowMetrics = rowMetricsFor(width);
                height = measurement.rowHeights.insert(entryKey, rowHeight(entries[index], *measurement.rowMetrics));
            }
            measurement.heights[index] = *height;
            measurement.tops[index] = top;
            top += *height + 1;
        }
        // The running top already includes a divider after the last row, which does not exist,
        // hence the 1 taken off.
        measurement.total = entries.isEmpty() ? headerHeight(width) + 1 + emptyText->heightForWidth(width) : top - 1;
        measurement.measured = entries.size();
        measurement.current = true;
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

// The height is that of the newest measured width, not of the width returned beside it. Before
// anything is measured it covers just the header and its divider.
QSize DictionaryEntryList::sizeHint() const
{
    const int width = std::max(header->sizeHint().width(), emptyText->sizeHint().width());
    return QSize(width, measurements.isEmpty() ? headerHeight(width) + 1 : measurements.first().total);
}

QSize DictionaryEntryList::minimumSizeHint() const
{
    return QSize(std::max(header->minimumSizeHint().width(), emptyText->minimumSizeHint().width()), 0);
}

// Cached heights and sample metrics depend on the fonts and style, so all widths are dropped and
// measured from nothing when next asked for.
bool DictionaryEntryList::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measurements.clear();
    return QWidget::event(event);
}

void DictionaryEntryList::placeRows()
{
    const int width = this->width();
    if (width <= 0 || part.isEmpty())
        return;
    const Measurement &measurement = measurementFor(width);
    const int total = measurement.total;
    // The part may reach beyond the list: with a total of 500, a part from 450 that is 100 high
    // becomes 450 to 500.
    const int sliceTop = std::clamp(part.top(), 0, total);
    const int sliceBottom = std::clamp(part.top() + part.height(), sliceTop, total);

    const int headerBottom = headerHeight(width);
    header->setGeometry(0, 0, width, headerBottom);
    headerDivider->setGeometry(0, headerBottom, width, 1);
    emptyText->setVisible(entries.isEmpty());
    if (entries.isEmpty())
        emptyText->setGeometry(0, headerBottom + 1, width, total - headerBottom - 1);

    // The rows in the slice: the first whose bottom reaches into it, then on.
    const auto first = std::upper_bound(measurement.tops.cbegin(), measurement.tops.cend(), sliceTop);
    // The search gives the first row starting below the slice's top, so the one before it may
    // still reach in. With tops 61, 112 and 163 and a slice from 120, it finds index 2 and steps
    // back to 1. A slice that starts in the header stays at 0.
    qsizetype index = std::max<qsizetype>(0, (first - measurement.tops.cbegin()) - 1);
    QHash<QString, Row> placed;
    shownRows.clear();
    for (; index < entries.size() && measurement.tops[index] < sliceBottom; ++index) {
        const QString entryKey = key(entries[index]);
        // Taking the row out of `built` means that what is left there after the loop is exactly
        // what is no longer needed.
        Row row = built.take(entryKey);
        if (!row.widget)
            row.widget = makeRow(entries[index]);
        const int top = measurement.tops[index];
        row.widget->setGeometry(0, top, width, measurement.heights[index]);
        row.widget->show();
        // The first row sits under the header's divider and needs none of its own. A row that has
        // become first, after a removal above it, gives its divider up.
        if (index > 0) {
            if (!row.divider)
                row.divider = new SettingsDivider(this);
            row.divider->setGeometry(0, top - 1, width, 1);
            row.divider->show();
        } else if (row.divider) {
            row.divider->hide();
            row.divider->deleteLater();
            row.divider = nullptr;
        }
        placed.insert(entryKey, row);
        shownRows.append(row.widget);
    }
    // Rows that left the slice or the list go; a row's own button may be the sender.
    for (const Row &row : std::as_const(built)) {
        // Hiding takes effect at once, whereas deleteLater waits for the event loop.
        row.widget->hide();
        row.widget->deleteLater();
        if (row.divider) {
            row.divider->hide();
            row.divider->deleteLater();
        }
    }
    built = std::move(placed);
}
