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
    bool windowVisible;  // whether the watched window was on screen while the box was
};

class ErrorBoxWatcher {
public:
    explicit ErrorBoxWatcher(const QWidget* window = nullptr) : window(window)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start();
    }

    void Watch(const QWidget* watched) { window = watched; }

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
                         window && window->isVisible()});
        if (ok)
            ok->click();
        else
            box->reject();
    }

    const QWidget* window;
    QTimer timer;
};

}  // namespace phugoid
