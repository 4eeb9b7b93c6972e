#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class AppModelFixture;
class QWidget;

// What a page's screenshot is drawn from: the model over its doubles, filled
// with sample data, and the application objects the pages need.
struct ScreenshotContext {
    AppModelFixture &fixture;
    class AppUpdater &appUpdater;
    class ApplicationShell &shell;
    class KeyValueStore &sceneStorage;
};

// One picture: a name (the file is build/screenshots/<name>-light.png and
// -dark.png), the widget to draw and its size. A file of pages registers its
// own with a static ScreenshotRegistry::Registration.
class ScreenshotRegistry {
public:
    struct Page {
        QString name;
        QSize size;
        // Builds the widget; the tool owns and deletes it.
        std::function<QWidget *(ScreenshotContext &)> make;
    };

    static std::vector<Page> &pages()
    {
        static std::vector<Page> all;
        return all;
    }

    struct Registration {
        explicit Registration(std::vector<Page> added)
        {
            for (Page &page : added)
                pages().push_back(std::move(page));
        }
    };
};
