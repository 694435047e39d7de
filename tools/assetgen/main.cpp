// Draws the program's pictures: the agency logo (180 x 167), the main
// window's background (847 x 759) and the program's square icon in the sizes a
// desktop's icon theme looks for (icon-16.png ... icon-256.png). Run once; the
// PNGs are kept in assets/.
//   QT_QPA_PLATFORM=offscreen cylidex-assetgen <assets folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A gas cylinder with a flame above it, in the brand's red and orange.
void drawCylinder(QPainter &p, QRectF body, qreal alpha)
{
    QLinearGradient metal(body.topLeft(), body.topRight());
    metal.setColorAt(0, QColor(150, 20, 20, int(255 * alpha)));
    metal.setColorAt(0.45, QColor(230, 60, 45, int(255 * alpha)));
    metal.setColorAt(1, QColor(120, 15, 15, int(255 * alpha)));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawRoundedRect(body, body.width() * 0.28, body.width() * 0.28);
    // Collar and valve.
    const QRectF collar(body.center().x() - body.width() * 0.22, body.top() - body.height() * 0.1, body.width() * 0.44,
                        body.height() * 0.12);
    p.setBrush(QColor(90, 90, 95, int(255 * alpha)));
    p.drawRoundedRect(collar, 4, 4);
    // Band.
    p.setBrush(QColor(255, 255, 255, int(200 * alpha)));
    p.drawRect(QRectF(body.left(), body.top() + body.height() * 0.35, body.width(), body.height() * 0.09));
}

void drawFlame(QPainter &p, QPointF base, qreal h)
{
    QPainterPath flame;
    flame.moveTo(base);
    flame.cubicTo(base + QPointF(-h * 0.45, -h * 0.35), base + QPointF(-h * 0.1, -h * 0.7), base + QPointF(0, -h));
    flame.cubicTo(base + QPointF(h * 0.15, -h * 0.65), base + QPointF(h * 0.45, -h * 0.35), base);
    QRadialGradient g(base + QPointF(0, -h * 0.3), h * 0.7);
    g.setColorAt(0, QColor(255, 240, 120));
    g.setColorAt(0.6, QColor(255, 150, 20));
    g.setColorAt(1, QColor(230, 70, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(flame);
}

QImage logo()
{
    QImage img(180, 167, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 248, 236));
    p.setPen(QPen(QColor(170, 30, 25), 4));
    p.drawEllipse(QRectF(4, 2, 172, 163));
    drawCylinder(p, QRectF(62, 62, 56, 78), 1.0);
    drawFlame(p, QPointF(90, 50), 38);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    f.setPixelSize(17);
    p.setFont(f);
    p.setPen(QColor(150, 20, 20));
    p.drawText(QRectF(4, 136, 172, 22), Qt::AlignCenter, QStringLiteral("BRELTO"));
    return img;
}

QImage background()
{
    QImage img(847, 759, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 759);
    sky.setColorAt(0, QColor(236, 238, 242));
    sky.setColorAt(1, QColor(214, 218, 226));
    p.fillRect(img.rect(), sky);
    // A row of cylinders on a delivery platform, faint, so forms stay readable.
    p.setBrush(QColor(196, 200, 208));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(0, 640, 847, 119));
    for (int i = 0; i < 9; ++i)
        drawCylinder(p, QRectF(40 + i * 88, 520 - (i % 2) * 12, 60, 120), 0.22);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    f.setPixelSize(64);
    p.setFont(f);
    p.setPen(QColor(170, 40, 35, 60));
    p.drawText(QRectF(0, 300, 847, 90), Qt::AlignCenter, QStringLiteral("Brelto Gas Agency"));
    f.setPixelSize(26);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(90, 90, 100, 90));
    p.drawText(QRectF(0, 390, 847, 40), Qt::AlignCenter, QStringLiteral("Cylidex - LPG cylinder bookings and deliveries"));
    return img;
}

// The program's icon: the logo's cylinder and flame on its round badge,
// without the lettering (unreadable at desktop sizes), drawn on a square of
// 256 units scaled to the size. The badge's rim keeps at least 1.5 pixels so
// that it still shows at 16 x 16.
QImage icon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = size / 256.0;
    p.scale(scale, scale);
    const qreal rim = qMax(12.0, 1.5 / scale);
    p.setBrush(QColor(255, 248, 236));
    p.setPen(QPen(QColor(170, 30, 25), rim));
    p.drawEllipse(QRectF(rim / 2 + 2, rim / 2 + 2, 252 - rim, 252 - rim));
    drawCylinder(p, QRectF(84, 108, 88, 112), 1.0);
    drawFlame(p, QPointF(128, 92), 64);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = logo().save(out.filePath(QStringLiteral("logo.png"))) && background().save(out.filePath(QStringLiteral("background.png")));
    // The sizes assets/CMakeLists.txt installs into the hicolor theme.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        ok = ok && icon(size).save(out.filePath(QStringLiteral("icon-%1.png").arg(size)));
    return ok ? 0 : 1;
}
