/*
 * Claims the single instance, then builds ZorvanApp and runs the event loop. A launch that handed
 * its request over exits with 0; a failed claim prints its reason and exits with 1.
 */
#include "App/SingleInstance.h"
#include "App/ZorvanApp.h"
#include "Platform/Linux/PosixPrivateFiles.h"
#include "Services/AudioRecorder.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvan"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    QApplication::setApplicationVersion(QStringLiteral(ZORVAN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zorvan"));
    // Qt would otherwise end the event loop with the last window, and the tray icon with it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Declared before zorvan and so destroyed after it: the lock is held until the application
    // object is gone.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::failed:
        std::fprintf(stderr, "zorvan: %s\n", qPrintable(instance.errorString()));
        return 1;
    case SingleInstance::Claim::running:
        break;
    }
    // No dictation runs yet, so every recording there is a killed run's.
    AudioRecorder::removeLeftoverRecordings(PosixPrivateFiles());

    ZorvanApp zorvan(ZorvanApp::linuxPlatform());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zorvan.svg")));
    QObject::connect(&instance, &SingleInstance::reopenRequested, &zorvan, &ZorvanApp::reopen);
    zorvan.launch();
    return QApplication::exec();
}
