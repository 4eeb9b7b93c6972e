#pragma once

#include "Views/ThemedLabel.h"

#include <QHash>
#include <QTextLayout>
#include <memory>

// Wrapping, selectable plain text that lays its text out once per width.
// The toolkit's label lays its whole text out again on every size query and
// paints every line of it; a long text here is measured and drawn from one
// layout, and only the lines in view are painted. The text is given once, when
// the label is made.
class WrappedTextLabel : public ThemedLabel {
    Q_OBJECT
public:
    WrappedTextLabel(const QString &text, const QFont &font, Foreground foreground = Foreground::primary,
                     QWidget *parent = nullptr);

    // Texts from this many characters on take the own layout.
    static constexpr qsizetype longTextLength = 2000;

    // The height of the text laid out as the label lays it out, at this text width.
    static int textHeight(const QString &text, const QFont &font, int width);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool isLong() const { return text().size() >= longTextLength; }
    static std::unique_ptr<QTextLayout> laidOut(const QString &text, const QFont &font, int width);
    // The layout at this text width, kept until another width is asked for.
    const QTextLayout &layoutFor(int width) const;
    void forgetMeasurements();

    mutable QHash<int, int> heights;
    mutable std::unique_ptr<QTextLayout> layout;
    mutable int layoutWidth = -1;
    mutable int minimumWidth = -1;
};
