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

namespace {

// Whether a text holds a letter of a right-to-left script or a mark that sets a direction: quoted
// as it stands, it would change the order of the message around it.
bool SetsDirection(const QString& text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI: return true;
        default: break;
        }
    }
    return false;
}

}  // namespace

QString ErrorBoxText(const std::exception& error)
{
    QString text = QString::fromStdString(MessageAsShown(error));
    if (const auto* conversion = dynamic_cast<const EConvertError*>(&error)) {
        const QString field = QString::fromStdString(conversion->Text());
        const QString quoted = '\'' + field + '\'';
        if (SetsDirection(field) && text.startsWith(quoted))
            text = '\'' + (QChar(0x2068) + field + QChar(0x2069)) + '\'' + text.mid(quoted.size());
    }
    return text;
}

void ShowErrorBox(QWidget* window, const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(QApplication::applicationFilePath()),
                    ErrorBoxText(error), QMessageBox::Ok, window);
    box.exec();
}

}  // namespace phugoid
