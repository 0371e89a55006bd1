// Watches for the application's error box while a test drives the window: records what every box
// showed and presses its OK button, so that the program goes on as after a user's click.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <vector>

namespace phugoid {

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    int buttonCount;
    bool okButton;
    bool windowVisible;  // whether the main window was on screen while the box was
    QString parent;      // the object name of the window the box belongs to
};

class ErrorBoxWatcher {
public:
    ErrorBoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start();
    }

    std::vector<ShownBox> boxes;

    // The texts of the boxes shown so far, and forgets them.
    QStringList TakeTexts()
    {
        QStringList texts;
        for (const ShownBox& box : boxes)
            texts << box.text;
        boxes.clear();
        return texts;
    }

private:
    void Check()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        boxes.push_back({box->windowTitle(), box->text(), box->icon(),
                         static_cast<int>(box->buttons().size()), ok != nullptr,
                         MainWindowVisible(),
                         box->parentWidget() ? box->parentWidget()->objectName() : QString()});
        if (ok)
            ok->click();
        else
            box->reject();
    }

    static bool MainWindowVisible()
    {
        for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "TForm1" && widget->isVisible())
                return true;
        return false;
    }

    QTimer timer;
};

}  // namespace phugoid
