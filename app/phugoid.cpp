// phugoid: the window program. Creates the application and the main window Form1, and handles
// the user's events until the window is closed or the program is asked to end (SIGTERM, SIGINT,
// SIGHUP, the end of the desktop session). No command line of its own, no settings.
#include <QApplication>

#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StandardDescriptors.h"
#include "runtime/StopRequest.h"
#include "window/QtTranslations.h"
#include "window/Unit1.h"

int main(int argc, char** argv)
{
    phugoid::OpenStandardDescriptors();
    phugoid::IgnoreWriteSignals();
    QApplication application(argc, argv);
    phugoid::InstallQtTranslations();
    phugoid::PosixFileSystem fileSystem = phugoid::PosixFileSystem::AtWorkingDirectory();
    phugoid::TForm1 Form1(fileSystem);
    // Asked to end while the window was being made, its error box perhaps open: the event loop
    // would not know of it any more.
    if (phugoid::StopRequested()) {
        Form1.Terminate();
        return 0;
    }
    Form1.show();
    return QApplication::exec();
}
