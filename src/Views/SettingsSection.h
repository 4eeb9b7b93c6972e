#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// A block of a page under an optional heading. Without the heading only the
// content is drawn; title and detail still name the block.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString &title, const std::optional<QString> &detail, bool showsHeader,
                    QWidget *parent = nullptr);

    void addContent(QWidget *widget);
    QString title() const { return sectionTitle; }
    std::optional<QString> detail() const { return sectionDetail; }

private:
    QString sectionTitle;
    std::optional<QString> sectionDetail;
    QVBoxLayout *stack = nullptr;
};
