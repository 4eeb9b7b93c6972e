#include "App/SingleInstance.h"
#include "App/ZorvanApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvan"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    QApplication::setApplicationVersion(QStringLiteral(ZORVAN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zorvan"));
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (instance.forwardToRunningInstance())
        return 0;

    ZorvanApp zorvan(ZorvanApp::linuxPlatform());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zorvan.svg")));
    QObject::connect(&instance, &SingleInstance::reopenRequested, &zorvan, &ZorvanApp::reopen);
    instance.listen();
    zorvan.launch();
    return QApplication::exec();
}
