// phugoid: the window program. Creates the application and the main window Form1, and handles
// the user's events until the window is closed. No command line of its own, no settings.
#include <QApplication>

#include "output/PosixFileSystem.h"
#include "ui/Unit1.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    phugoid::PosixFileSystem fileSystem = phugoid::PosixFileSystem::AtWorkingDirectory();
    phugoid::TForm1 Form1(fileSystem);
    Form1.show();
    return QApplication::exec();
}
