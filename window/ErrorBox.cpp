#include "window/ErrorBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "runtime/Errors.h"

namespace phugoid {

QString ApplicationTitle(const QString& programFile)
{
    QString name = QFileInfo(programFile).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

void ShowErrorBox(QWidget* window, const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(QApplication::applicationFilePath()),
                    QString::fromStdString(MessageAsShown(error)), QMessageBox::Ok, window);
    box.exec();
}

}  // namespace phugoid
