/*
 * Paints a progress bar as a one-pixel frame around a highlighted part on the left and a white
 * rest. SetPosition and paintEvent both turn positions into pixels through Filled, so the strip
 * repainted after a change is exactly the one whose colour differs.
 */
#include "ui/TProgressBar.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

namespace phugoid {

namespace {

const QColor frameShadow(128, 128, 128);
const QColor frameLight(192, 192, 192);

}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TProgressBar::SetPosition(int newPosition)
{
    newPosition = std::clamp(newPosition, minimum, maximum);
    if (newPosition == position)
        return;
    const int before = Filled(position);
    const int after = Filled(newPosition);
    // Stored before the repaint, which paints at once and reads position.
    position = newPosition;
    // Positions can share a pixel width: for 0 to 100 on 50 pixels, going from 10 to 11 paints
    // nothing, from 11 to 12 just one column.
    if (before != after) {
        const QRect inside = Inside();
        repaint(inside.left() + std::min(before, after), inside.top(), std::abs(after - before),
                inside.height());
    }
}

int TProgressBar::Filled(int at) const
{
    // The product is formed in 64 bits so that a large range cannot overflow it, and the quotient
    // is rounded down. maximum must differ from minimum, or this divides by zero.
    return static_cast<int>(static_cast<long long>(at - minimum) * Inside().width() /
                            (maximum - minimum));
}

bool TProgressBar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Polishing by a style can take the attribute back.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void TProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, 1, frameShadow);
    painter.fillRect(0, 1, 1, h - 1, frameShadow);
    painter.fillRect(w - 1, 1, 1, h - 1, frameLight);
    painter.fillRect(1, h - 1, w - 2, 1, frameLight);

    const QRect inside = Inside();
    const int filled = Filled(position);
    painter.fillRect(inside.left(), inside.top(), filled, inside.height(),
                     palette().color(QPalette::Highlight));
    // Starts where the highlight ends, leaving no gap: with the background not erased, an
    // unpainted pixel would show stale content.
    painter.fillRect(inside.left() + filled, inside.top(), inside.width() - filled,
                     inside.height(), Qt::white);
}

}  // namespace phugoid
