// The window's progress bar: a smooth bar over the range 0 to 100, in the highlight colour on
// white, in a sunken frame of one pixel (grey above and on the left, light grey below and on the
// right). A position outside the range is kept at its nearer end.
//
// A new position is painted at once, since a run sets it while it holds the thread. Only the
// part of the bar whose colour changes is painted, and the bar says that it covers every pixel
// of itself, so that the charts beneath its edges are left alone.
//
// Assistive technology sees a progress bar whose value is the position.
#pragma once

#include <QWidget>

namespace phugoid {

class TProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int position READ Position WRITE SetPosition)

public:
    static constexpr int minimum = 0;
    static constexpr int maximum = 100;

    explicit TProgressBar(QWidget* parent = nullptr);

    int Position() const { return position; }
    void SetPosition(int newPosition);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect Inside() const { return rect().adjusted(1, 1, -1, -1); }
    // How many pixels of the inside the bar fills at a position.
    int Filled(int at) const;

    int position = minimum;
};

}  // namespace phugoid
