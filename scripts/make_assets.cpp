// Draws the application's artwork into assets/: the app icon, the Google sign-in mark and the two
// product images. Run through scripts/make_assets.sh.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {
// Shared palette of the four drawings; drawCandles colours rising candles green and falling ones
// red.
const QColor green(0x00, 0xC8, 0x53);
const QColor greenLight(0x00, 0xE6, 0x76);
const QColor page(0x0D, 0x11, 0x17);
const QColor card(0x16, 0x1B, 0x22);
const QColor outline(0x30, 0x36, 0x3D);
const QColor red(0xFF, 0x52, 0x52);

// A small rising candlestick chart inside rect.
void drawCandles(QPainter &p, const QRectF &rect, int count, qreal bodyWidthRatio = 0.55)
{
    // Each candle gets an equal slot of the width; count must be above zero.
    const qreal step = rect.width() / count;
    // Opening and closing levels (0 = bottom, 1 = top) of a market that climbs with two pull-backs.
    const qreal levels[] = {0.10, 0.22, 0.17, 0.33, 0.45, 0.38, 0.52, 0.66, 0.58, 0.74, 0.88, 0.95};
    // Candle i opens at levels[i % 12] and closes at the next level, so the pattern repeats after
    // twelve candles. Candle 11 closes at levels[0] and falls. With count 3, the candles go
    // 0.10→0.22 up, 0.22→0.17 down, 0.17→0.33 up.
    for (int i = 0; i < count; ++i) {
        const qreal open = levels[i % 12];
        const qreal close = levels[(i + 1) % 12];
        const bool up = close >= open;
        const qreal x = rect.left() + step * (i + 0.5);
        // Y grows downward, so the higher level gives the top. Example: a rect 100 high with its
        // bottom at 200, open 0.10, close 0.22 gives top 178 and bottom 190.
        const qreal top = rect.bottom() - rect.height() * std::max(open, close);
        const qreal bottom = rect.bottom() - rect.height() * std::min(open, close);
        // The wick reaches 5% of the height beyond both ends of the body; its pen is at least 2
        // pixels wide.
        const qreal wick = rect.height() * 0.05;
        const QColor colour = up ? green : red;
        p.setPen(QPen(colour, std::max<qreal>(2.0, step * 0.08), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, top - wick), QPointF(x, bottom + wick));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const qreal w = step * bodyWidthRatio;
        // The body is at least 4 pixels high so a candle with equal levels still shows. Its corner
        // radius is 15% of its width.
        p.drawRoundedRect(QRectF(x - w / 2, top, w, std::max<qreal>(bottom - top, 4)), w * 0.15, w * 0.15);
    }
}

// An image and an antialiasing painter on it; a transparent canvas starts clear, an opaque one is
// left for the drawing to fill.
struct Canvas {
    // An RGB32 image starts with undefined pixels, so the opaque drawings fill their whole rect
    // before anything else. image is declared before painter, so it exists when begin is called.
    Canvas(int w, int h, bool transparent)
        : image(w, h, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
    {
        if (transparent)
            image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
    }

    // The finished picture.
    QImage take()
    {
        // end finishes painting, and the image then holds every stroke; the returned copy is the
        // finished picture.
        painter.end();
        return image;
    }

    QImage image;
    QPainter painter;
};

// Layers are painted in order and cover earlier ones: background, glow, grid, the V, its arrow
// head and the candles.
QImage appIcon(int size)
{
    Canvas canvas(size, size, true);
    QPainter &p = canvas.painter;
    const qreal s = size;

    QLinearGradient bg(0, 0, s, s);
    bg.setColorAt(0, QColor(0x16, 0x1B, 0x22));
    bg.setColorAt(1, QColor(0x06, 0x0A, 0x0F));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);

    QRadialGradient glow(QPointF(s * 0.5, s * 0.62), s * 0.55);
    glow.setColorAt(0, QColor(0, 200, 83, 70));
    glow.setColorAt(1, QColor(0, 200, 83, 0));
    p.setBrush(glow);
    // The glow is drawn through the same rounded rect as the background so it stays inside the
    // icon's corners.
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);

    // Faint grid lines of a chart.
    p.setPen(QPen(QColor(0x30, 0x36, 0x3D, 160), s * 0.004));
    // Four lines, at 0.35, 0.50, 0.65 and 0.80 of the height.
    for (int i = 1; i < 5; ++i)
        p.drawLine(QPointF(s * 0.14, s * (0.2 + 0.15 * i)), QPointF(s * 0.86, s * (0.2 + 0.15 * i)));

    // The "V": two strokes meeting low, the right one rising into an arrow.
    QPainterPath v;
    v.moveTo(s * 0.22, s * 0.26);
    v.lineTo(s * 0.46, s * 0.76);
    v.lineTo(s * 0.76, s * 0.24);
    // The gradient runs from the bottom up, so the foot of the V is green and its tops are
    // lighter.
    QLinearGradient stroke(0, s * 0.8, 0, s * 0.2);
    stroke.setColorAt(0, green);
    stroke.setColorAt(1, greenLight);
    p.setPen(QPen(QBrush(stroke), s * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);

    // Arrow head at the top of the right stroke.
    QPainterPath head;
    // The tip sits up and to the right of where the right stroke ends, at 0.76 and 0.24, so the
    // head points on past the stroke.
    const QPointF tip(s * 0.80, s * 0.17);
    head.moveTo(tip);
    head.lineTo(tip + QPointF(-s * 0.17, s * 0.03));
    head.lineTo(tip + QPointF(-s * 0.015, s * 0.16));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(greenLight);
    p.drawPath(head);

    // Three small candles at the foot.
    drawCandles(p, QRectF(s * 0.58, s * 0.62, s * 0.22, s * 0.16), 3, 0.5);
    return canvas.take();
}

QImage googleMark(int size)
{
    Canvas canvas(size, size, true);
    QPainter &p = canvas.painter;
    const qreal s = size;
    const qreal pen = s * 0.17;
    // Inset by half the pen plus a 6% margin on each side so the thick stroke stays inside the
    // image. For size 192, pen is 32.64, the ring starts at 27.84 and is 136.32 wide, and the
    // stroke's outer edge ends at 180.48.
    const QRectF ring(pen / 2 + s * 0.06, pen / 2 + s * 0.06, s - pen - s * 0.12, s - pen - s * 0.12);
    // Four arcs (angles in 1/16 degree, counter-clockwise from 3 o'clock) and the bar of the letter.
    struct Arc { int start; int span; QColor colour; };
    // The spans join up: 45→145, 145→225, 225→320 and 320→360. Only 0 to 45 degrees, at the upper
    // right, is left open.
    const Arc arcs[] = {{45, 100, QColor(0xEA, 0x43, 0x35)},
                        {145, 80, QColor(0xFB, 0xBC, 0x05)},
                        {225, 95, QColor(0x34, 0xA8, 0x53)},
                        {320, 40, QColor(0x42, 0x85, 0xF4)}};
    for (const Arc &arc : arcs) {
        p.setPen(QPen(arc.colour, pen, Qt::SolidLine, Qt::FlatCap));
        // drawArc takes sixteenths of a degree, hence the factor of 16.
        p.drawArc(ring, arc.start * 16, arc.span * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x42, 0x85, 0xF4));
    // The bar runs from the centre to the ring's right edge plus 0.35 pen, centred vertically. For
    // size 192 it spans x 96 to about 175.6, inside the stroke's outer edge at 180.48.
    p.drawRect(QRectF(s * 0.5, s * 0.5 - pen / 2, ring.right() - s * 0.5 + pen * 0.35, pen));
    return canvas.take();
}

// Text is centred in rect and is neither wrapped nor scaled to fit it. spacing is added between
// letters in pixels, and Qt substitutes another family if the named one is not installed.
void drawLabel(QPainter &p, const QRectF &rect, const QString &text, int pixelSize, QColor colour, bool bold,
               qreal spacing = 0)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, Qt::AlignCenter, text);
}

// Opaque canvas, so the gradient fill over the whole image comes first.
QImage bookImage(int w, int h)
{
    Canvas canvas(w, h, false);
    QPainter &p = canvas.painter;
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(0xF6, 0xF8, 0xFA));
    bg.setColorAt(1, QColor(0xE3, 0xE8, 0xEE));
    p.fillRect(canvas.image.rect(), bg);

    const QRectF cover(w * 0.27, h * 0.1, w * 0.46, h * 0.8);
    // Shadow, pages and spine.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(cover.translated(w * 0.025, h * 0.02), 14, 14);
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    // The pages are the cover shifted right by 2% of the width and 1.2% shorter at top and bottom.
    // Drawn before the cover, only a strip on its right edge stays visible.
    p.drawRoundedRect(cover.adjusted(w * 0.02, h * 0.012, w * 0.02, -h * 0.012), 10, 10);
    QLinearGradient face(cover.topLeft(), cover.bottomRight());
    face.setColorAt(0, card);
    face.setColorAt(1, page);
    p.setBrush(face);
    p.drawRoundedRect(cover, 12, 12);
    p.setBrush(green);
    // A spine 6% of the cover's width along its left edge.
    p.drawRect(QRectF(cover.left(), cover.top(), cover.width() * 0.06, cover.height()));

    // Text and chart keep clear of the spine: 12% of the cover width in from the left, 6% from the
    // right.
    const QRectF inner = cover.adjusted(cover.width() * 0.12, 0, -cover.width() * 0.06, 0);
    // Sizes scale with the height and are truncated to whole pixels; at a height of 800 the title
    // is 36 pixels.
    drawLabel(p, QRectF(inner.left(), cover.top() + cover.height() * 0.08, inner.width(), cover.height() * 0.1),
              QStringLiteral("VELCARION"), int(h * 0.045), Qt::white, true, h * 0.006);
    drawLabel(p, QRectF(inner.left(), cover.top() + cover.height() * 0.17, inner.width(), cover.height() * 0.08),
              QStringLiteral("The Trader's Handbook"), int(h * 0.026), QColor(255, 255, 255, 190), false);
    drawCandles(p, QRectF(inner.left() + inner.width() * 0.08, cover.top() + cover.height() * 0.36,
                          inner.width() * 0.84, cover.height() * 0.38), 9);
    p.setPen(QPen(outline, 2));
    p.drawLine(QPointF(inner.left() + inner.width() * 0.08, cover.top() + cover.height() * 0.78),
               QPointF(inner.right() - inner.width() * 0.08, cover.top() + cover.height() * 0.78));
    drawLabel(p, QRectF(inner.left(), cover.top() + cover.height() * 0.8, inner.width(), cover.height() * 0.12),
              QStringLiteral("PRINTED EDITION"), int(h * 0.022), green, true, h * 0.004);
    return canvas.take();
}

QImage masterclassImage(int w, int h)
{
    Canvas canvas(w, h, false);
    QPainter &p = canvas.painter;
    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, card);
    bg.setColorAt(1, page);
    p.fillRect(canvas.image.rect(), bg);
    QRadialGradient glow(QPointF(w * 0.5, h * 0.45), w * 0.5);
    glow.setColorAt(0, QColor(0, 200, 83, 60));
    glow.setColorAt(1, QColor(0, 200, 83, 0));
    // The glow is painted over the gradient, brightest slightly above the centre.
    p.fillRect(canvas.image.rect(), glow);

    // A screen with a chart and a play button.
    const QRectF screen(w * 0.14, h * 0.14, w * 0.72, h * 0.5);
    p.setPen(QPen(outline, 4));
    p.setBrush(QColor(0x0A, 0x0E, 0x13));
    p.drawRoundedRect(screen, 16, 16);
    // The chart is inset 6% from the screen's sides and 12% from its top and bottom.
    drawCandles(p, screen.adjusted(screen.width() * 0.06, screen.height() * 0.12, -screen.width() * 0.06,
                                   -screen.height() * 0.12),
                11);
    const QPointF c = screen.center();
    const qreal r = h * 0.08;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    // A dark disc with a green disc of 86% of its radius on top leaves a dark ring around the play
    // button.
    p.drawEllipse(c, r, r);
    p.setBrush(green);
    p.drawEllipse(c, r * 0.86, r * 0.86);
    QPainterPath play;
    play.moveTo(c + QPointF(-r * 0.28, -r * 0.42));
    play.lineTo(c + QPointF(r * 0.46, 0));
    play.lineTo(c + QPointF(-r * 0.28, r * 0.42));
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    // The stand.
    p.setBrush(outline);
    // Both neck and base are centred on the image: 0.44 + 0.12/2 and 0.36 + 0.28/2 both give 0.5
    // of the width.
    p.drawRoundedRect(QRectF(w * 0.44, screen.bottom(), w * 0.12, h * 0.04), 4, 4);
    p.drawRoundedRect(QRectF(w * 0.36, screen.bottom() + h * 0.04, w * 0.28, h * 0.018), 6, 6);

    drawLabel(p, QRectF(0, h * 0.73, w, h * 0.09), QStringLiteral("VELCARION"), int(h * 0.06), Qt::white, true,
              h * 0.008);
    drawLabel(p, QRectF(0, h * 0.82, w, h * 0.07), QStringLiteral("MASTERCLASS"), int(h * 0.036), green, true,
              h * 0.012);
    return canvas.take();
}

// A quality of -1 leaves the format's default. A failure is reported on stderr and returned as
// false.
bool save(const QImage &image, const QString &path, const char *format, int quality = -1)
{
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    // A QGuiApplication is needed before fonts can be used to draw the labels.
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets");
    // Creates the output directory along with product_images. If it can't be made, the saves below
    // fail and report it.
    QDir().mkpath(out + QStringLiteral("/product_images"));
    // ok &= lets every image be tried even after one fails, and the exit code is 1 if any failed.
    // WEBP needs an image-format plugin that writes it; without one that save fails.
    bool ok = save(appIcon(1024), out + QStringLiteral("/app_icon_hd.png"), "PNG");
    ok &= save(googleMark(192), out + QStringLiteral("/google_icon.png"), "PNG");
    ok &= save(bookImage(800, 800), out + QStringLiteral("/product_images/velcarion-book.webp"), "WEBP", 88);
    ok &= save(masterclassImage(800, 800), out + QStringLiteral("/product_images/velcarion-masterclass.webp"), "WEBP",
               88);
    return ok ? 0 : 1;
}
