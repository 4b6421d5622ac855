// Draws the application icon: a black film frame with white sprocket holes
// and a title being typed, the look of the dialog's own window icon. Writes
// the scalable SVG and the PNG sizes of the hicolor theme:
//   make_icon OUTPUT_FOLDER
// leaving OUTPUT_FOLDER/scalable/apps/NAME.svg and OUTPUT_FOLDER/SxS/apps/NAME.png.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdio>
#include <vector>

namespace {

const char ICON_NAME[] = "example.kavro.kavromail";

// The picture on a 16-unit grid.
struct Shape {
    QRectF rect;
    QColor colour;
    double radius;  // corners, 0 for square
};

std::vector<Shape> icon_shapes()
{
    const QColor frame(24, 24, 24), white(Qt::white), cursor(230, 60, 40);
    std::vector<Shape> shapes{{QRectF(0, 1, 16, 14), frame, 1.5}};
    for (int i = 0; i < 4; ++i) {
        shapes.push_back({QRectF(1 + 4 * i, 2, 2, 1.5), white, 0});    // sprocket holes, top
        shapes.push_back({QRectF(1 + 4 * i, 12.5, 2, 1.5), white, 0}); // and bottom
    }
    shapes.push_back({QRectF(2, 7, 3, 2), white, 0});  // two typed characters
    shapes.push_back({QRectF(6, 7, 3, 2), white, 0});
    shapes.push_back({QRectF(10, 6.5, 1, 3), cursor, 0});
    return shapes;
}

QString svg()
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 16 16\">\n");
    for (const Shape& s : icon_shapes()) {
        out += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                   .arg(s.rect.x())
                   .arg(s.rect.y())
                   .arg(s.rect.width())
                   .arg(s.rect.height());
        if (s.radius > 0)
            out += QStringLiteral(" rx=\"%1\"").arg(s.radius);
        out += QStringLiteral(" fill=\"%1\"/>\n").arg(s.colour.name());
    }
    out += QStringLiteral("</svg>\n");
    return out;
}

QImage png(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.scale(size / 16.0, size / 16.0);
    for (const Shape& s : icon_shapes()) {
        p.setBrush(s.colour);
        p.drawRoundedRect(s.rect, s.radius, s.radius);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = out.mkpath(QStringLiteral("scalable/apps"));
    QFile file(out.filePath(QStringLiteral("scalable/apps/%1.svg").arg(QLatin1String(ICON_NAME))));
    ok = ok && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(svg().toUtf8()) >= 0;
    file.close();
    for (const int size : {16, 32, 48, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        ok = ok && out.mkpath(folder) &&
             png(size).save(out.filePath(folder + QStringLiteral("/%1.png").arg(QLatin1String(ICON_NAME))), "PNG");
    }
    if (!ok) {
        std::fprintf(stderr, "make_icon: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
