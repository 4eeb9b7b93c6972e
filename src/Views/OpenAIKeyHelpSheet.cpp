/*
 * Builds a window-modal dialog that walks the user through getting an API key, stacked top to
 * bottom as header, numbered steps, links, billing note and footer. The file-local helpers make
 * the badges, step rows and link buttons, and the constructor places them in one vertical layout.
 * Link buttons pass their address to the desktop and leave the sheet open; the cross ends it
 * through reject and "Done" through accept. The height is fixed last, because it is computed from
 * the finished layout at the fixed width.
 */
#include "Views/OpenAIKeyHelpSheet.h"

#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/ThemedLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A circle in the accent tint with a symbol or a number in its middle.
class HelpBadge : public QWidget {
public:
    // The symbol takes precedence: the number is drawn only when `symbolName` is empty, so callers
    // fill one of the two and pass {} for the other.
    HelpBadge(int diameter, QString symbolName, QString number, bool outlined, QWidget *parent = nullptr)
        : QWidget(parent), symbolName(std::move(symbolName)), number(std::move(number)), outlined(outlined)
    {
        setFixedSize(diameter, diameter);
        // Colours are read from AppTheme during painting and none are kept here, so a repaint is
        // enough to follow a theme change.
        AppTheme::onChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset keeps the 1-wide outline inside the widget. For a diameter of 24 the
        // circle runs from 0.5 to 23.5, and its stroke reaches exactly 0 and 24.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(outlined ? QPen(AppTheme::accentMutedBorder(), 1.0) : QPen(Qt::NoPen));
        painter.setBrush(AppTheme::accentMutedBackground());
        painter.drawEllipse(circle);
        if (!symbolName.isEmpty()) {
            // Centres a 20-unit symbol: in the 34-wide header badge this leaves (34 - 20) / 2 = 7
            // on each side. The device pixel ratio goes along so the pixmap can match the screen's
            // density.
            const int size = 20;
            painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                               AppTheme::symbol(symbolName, AppTheme::accent(), size, devicePixelRatioF()));
        } else {
            painter.setFont(AppTheme::systemFont(12, QFont::DemiBold, true));
            // Text is drawn with the pen, which at this point is still the outline's colour or
            // NoPen, so it has to be set again.
            painter.setPen(AppTheme::accent());
            painter.drawText(rect(), Qt::AlignCenter, number);
        }
    }

private:
    QString symbolName;
    QString number;
    bool outlined;
};

// One numbered step: badge, title and explanation.
QWidget *makeStepRow(const QString &number, const QString &title, const QString &detail)
{
    // Created without a parent; the row gets its parent, and with it its owner, once the layout it
    // is added to belongs to the dialog.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new HelpBadge(24, {}, number, true), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ThemedLabel(title, AppTheme::rowTitle()));
    texts->addWidget(new ThemedLabel(detail, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
    // The stretch of 1 gives the texts all the width the badge leaves. Inside the sheet that is
    // 480 - 48 for margins - 24 for the badge - 12 for the gap = 396, and the detail wraps within
    // it.
    layout->addLayout(texts, 1);
    return row;
}

// Makes a button that opens `url` through the desktop's handler. `context` bounds the connection's
// lifetime: once that object is destroyed, a click no longer runs the handler.
CapsuleButton *makeLinkButton(const QString &text, const QString &symbol, CapsuleButton::Kind kind, const QUrl &url,
                              QWidget *context)
{
    auto *button = new CapsuleButton(text, kind, CapsuleButton::Size::regular);
    button->setSymbol(symbol);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Return away from "Done".
    button->setAutoDefault(false);
    button->setToolTip(url.toString());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label fills the button's width, leading-aligned.
    button->setContentAlignment(Qt::AlignLeft);
    // The address is captured by value, so the handler does not depend on the reference passed in.
    QObject::connect(button, &QPushButton::clicked, context, [url] { QDesktopServices::openUrl(url); });
    return button;
}

} // namespace

const QUrl &OpenAIKeyHelpSheet::apiKeysURL()
{
    // Built on the first call and kept until the program ends, which makes returning a reference
    // valid. The other two address functions work the same way.
    static const QUrl url(QStringLiteral("https://platform.openai.com/api-keys"));
    return url;
}

const QUrl &OpenAIKeyHelpSheet::billingURL()
{
    static const QUrl url(QStringLiteral("https://platform.openai.com/settings/organization/billing/overview"));
    return url;
}

const QUrl &OpenAIKeyHelpSheet::quickstartURL()
{
    static const QUrl url(QStringLiteral("https://platform.openai.com/docs/quickstart"));
    return url;
}

OpenAIKeyHelpSheet::OpenAIKeyHelpSheet(QWidget *parent) : QDialog(parent)
{
    // The width is settled before any content is added, since the height at the end is derived
    // from this same `sheetWidth`. Filling the background automatically is what makes the Window
    // colour set in applyTheme() visible.
    setWindowTitle(QStringLiteral("Get an OpenAI API key"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new HelpBadge(34, QStringLiteral("key.fill"), {}, false), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(
        new ThemedLabel(QStringLiteral("Get an OpenAI API key"), AppTheme::systemFont(20, QFont::DemiBold)));
    titles->addWidget(new ThemedLabel(
        QStringLiteral("Zorvan uses your own OpenAI account for transcription, translation, and cleanup."),
        AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
    header->addLayout(titles, 1);
    header->addSpacing(12);
    // The button shows only a symbol, so the tooltip and the accessible name carry its meaning for
    // pointer and screen reader users.
    closeXButton = new CapsuleButton(QString(), CapsuleButton::Kind::borderless, CapsuleButton::Size::regular);
    closeXButton->setSymbol(QStringLiteral("xmark"));
    closeXButton->setToolTip(QStringLiteral("Close"));
    closeXButton->setAccessibleName(QStringLiteral("Close"));
    closeXButton->setAutoDefault(false);
    connect(closeXButton, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(closeXButton, 0, Qt::AlignTop);
    stack->addLayout(header);

    // Steps.
    auto *steps = new QVBoxLayout;
    steps->setSpacing(14);
    steps->addWidget(
        makeStepRow(QStringLiteral("1"), QStringLiteral("Open API keys"),
                    QStringLiteral("Sign in or create an OpenAI Platform account, then open the API keys page.")));
    steps->addWidget(makeStepRow(
        QStringLiteral("2"), QStringLiteral("Create a key"),
        QStringLiteral("Click Create new secret key. Copy it right away because OpenAI only shows it once.")));
    steps->addWidget(makeStepRow(
        QStringLiteral("3"), QStringLiteral("Save it in Zorvan"),
        QStringLiteral(
            "Paste the key into the API key field and press Save. Zorvan stores it in your system keyring.")));
    stack->addLayout(steps);

    // Links.
    auto *links = new QVBoxLayout;
    links->setSpacing(10);
    // The sheet itself is the context for all three links, so their handlers end with it.
    apiKeysLink = makeLinkButton(QStringLiteral("Open API keys"), QStringLiteral("key"),
                                 CapsuleButton::Kind::borderedProminent, apiKeysURL(), this);
    links->addWidget(apiKeysLink);
    auto *secondaryLinks = new QHBoxLayout;
    secondaryLinks->setSpacing(10);
    billingLink = makeLinkButton(QStringLiteral("Billing"), QStringLiteral("creditcard"), CapsuleButton::Kind::bordered,
                                 billingURL(), this);
    quickstartLink = makeLinkButton(QStringLiteral("OpenAI guide"), QStringLiteral("book"),
                                    CapsuleButton::Kind::bordered, quickstartURL(), this);
    // Both buttons expand horizontally, so together they fill the row: 480 - 48 for margins - 10
    // for the gap leaves 422 for the two.
    secondaryLinks->addWidget(billingLink);
    secondaryLinks->addWidget(quickstartLink);
    links->addLayout(secondaryLinks);
    stack->addLayout(links);

    // Billing note.
    stack->addWidget(new ThemedLabel(
        QStringLiteral("If OpenAI says your account has no credit, open Billing and add a payment method or credits."),
        AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));

    // Footer: "Done" is the default button, so Return closes the sheet.
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    doneCapsule =
        new CapsuleButton(QStringLiteral("Done"), CapsuleButton::Kind::bordered, CapsuleButton::Size::regular);
    doneCapsule->setDefault(true);
    connect(doneCapsule, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(doneCapsule);
    stack->addLayout(footer);

    // The direct call colours the sheet for its first showing; the registered callback repeats it
    // on later theme changes.
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
    // Always 480 wide: long texts wrap and the sheet grows in height instead.
    setFixedHeight(stack->totalHeightForWidth(sheetWidth));
}

void OpenAIKeyHelpSheet::applyTheme()
{
    // Starts from the current palette so that only the Window role changes and the other roles
    // keep their values.
    QPalette p = palette();
    p.setColor(QPalette::Window, AppTheme::pageBackground());
    setPalette(p);
}
