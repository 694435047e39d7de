#pragma once

#include <QImage>
#include <QWidget>

namespace cylidex {

// Shows one rendered page, centred on a grey ground. Only the page on screen
// is held.
class PageView : public QWidget
{
    Q_OBJECT
public:
    explicit PageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The first time a page has been painted on screen.
    void firstPainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    bool m_painted = false;
};

} // namespace cylidex
