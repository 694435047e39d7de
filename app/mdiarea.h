#pragma once

#include <QMdiArea>
#include <QPixmap>

namespace cylidex {

// The main window's client area: light grey with the background picture at its
// top-left corner, unscaled.
class MdiArea : public QMdiArea
{
    Q_OBJECT
public:
    explicit MdiArea(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

} // namespace cylidex
