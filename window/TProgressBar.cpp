/*
 * Paints a framed bar and keeps its accessible value in step. SetPosition clamps the value,
 * announces each change and repaints just the strip between the old and new fill; paintEvent takes
 * its pixels from the same Filled and Inside, so the two agree on where the edge lies. The
 * accessible wrapper holds no position of its own but reads the widget's, and comes from a factory
 * registered when the first bar is constructed.
 */
#include "window/TProgressBar.h"

#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace phugoid {

namespace {

const QColor frameShadow(128, 128, 128);
const QColor frameLight(192, 192, 192);

// The bar as assistive technology sees it: a progress bar with its range and position.
class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleBar(TProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is a second base at its own address, so the cast has to come before
        // the conversion to void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(Bar().Position()) + '%';
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return Bar().Position(); }
    void setCurrentValue(const QVariant&) override {}  // only a run moves the bar
    QVariant maximumValue() const override { return TProgressBar::maximum; }
    QVariant minimumValue() const override { return TProgressBar::minimum; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const TProgressBar& Bar() const { return *static_cast<const TProgressBar*>(object()); }
};

QAccessibleInterface* AccessibleBarFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TProgressBar::staticMetaObject.className()))
        return new AccessibleBar(static_cast<TProgressBar*>(object));
    // Null leaves other classes to Qt's remaining factories.
    return nullptr;
}

}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A local static is initialised once, so further bars do not register the factory again.
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleBarFactory);
        return true;
    }();
}

void TProgressBar::SetPosition(int newPosition)
{
    newPosition = std::clamp(newPosition, minimum, maximum);
    if (newPosition == position)
        return;
    const int before = Filled(position);
    const int after = Filled(newPosition);
    position = newPosition;
    QAccessibleValueChangeEvent change(this, position);
    QAccessible::updateAccessibility(&change);
    // A new position need not move the edge: with 50 pixels inside, 40 fills 20 and 41 also fills
    // 20 (20.5 cut down), so nothing is painted.
    if (before != after) {
        const QRect inside = Inside();
        repaint(inside.left() + std::min(before, after), inside.top(), std::abs(after - before),
                inside.height());
    }
}

int TProgressBar::Filled(int at) const
{
    // Multiplied before dividing, or every position below 100 would give 0: 33 of 250 pixels is
    // 8250 / 100 = 82.
    return static_cast<int>(static_cast<long long>(at - minimum) * Inside().width() /
                            (maximum - minimum));
}

void TProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // The strips do not overlap: the top row takes both upper corners, the side columns the lower
    // ones.
    painter.fillRect(0, 0, w, 1, frameShadow);
    painter.fillRect(0, 1, 1, h - 1, frameShadow);
    painter.fillRect(w - 1, 1, 1, h - 1, frameLight);
    painter.fillRect(1, h - 1, w - 2, 1, frameLight);

    const QRect inside = Inside();
    const int filled = Filled(position);
    painter.fillRect(inside.left(), inside.top(), filled, inside.height(),
                     palette().color(QPalette::Highlight));
    painter.fillRect(inside.left() + filled, inside.top(), inside.width() - filled, inside.height(),
                     Qt::white);
}

}  // namespace phugoid
