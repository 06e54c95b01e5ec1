// Build-time maker of the bundle's resources from the sources in resources/:
//   resgen icon <light.svg> <dark.svg> <points> <out-dir> <name>
//       name.png, name@2x.png, name_dark.png and name_dark@2x.png
//   resgen png <svg> <pixels> <out.png>
//       one square picture
//   resgen icns <svg> <out.icns>
//       an icon container with 128, 256 and 512 pixel PNG entries ("ic07", "ic08", "ic09")
//   resgen pdf <page.html> <image-dir> <out.pdf>
//       the HTML page laid out on A4 pages; its images are the PNG files of image-dir
// Every output is written to a temporary name first, so an interrupted build leaves no half file.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

// Answers 1 so that a command can end with "return Fail(...)": main returns that number as the
// exit status.
int Fail(const QString& message) {
    std::fprintf(stderr, "resgen: %s\n", qPrintable(message));
    return 1;
}

// A null image is the sign of failure, and the callers test for it; error is set when the SVG
// cannot be read. The callers reject sizes below 1 first, since an image without pixels would be
// null too.
QImage Render(const QString& svg, int pixels, QString* error) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        *error = QStringLiteral("%1 is no readable SVG picture").arg(svg);
        return {};
    }
    // A new QImage holds whatever was in its memory, so it is cleared before the picture is drawn
    // over it.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drawing is stretched to the whole square, so a source that is not square comes out
    // distorted.
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    // PNG stores colours not multiplied by their alpha, hence the change from the format used for
    // painting.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Encoded in memory because MakeIcns must put an entry's length before its bytes.
QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool Write(const QString& path, const QByteArray& bytes, QString* error) {
    // QSaveFile writes to a temporary file and commit() renames it over the target. On an earlier
    // return its destructor drops the temporary file, and an existing target stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Highest byte first: 1008 is 0x000003F0 and is appended as 00 00 03 F0.
void AppendBigEndian(QByteArray& out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
}

int MakeIcon(const QStringList& args) {
    if (args.size() != 5) return Fail(QStringLiteral("icon <light.svg> <dark.svg> <points> <out-dir> <name>"));
    // toInt answers 0 for text that is no number, so the check below covers that as well.
    const int points = args[2].toInt();
    if (points <= 0) return Fail(QStringLiteral("the size must be a positive number of points"));
    QString error;
    for (const bool dark : {false, true}) {
        for (const int scale : {1, 2}) {
            // With 16 points the pictures are 16 and 32 pixels wide, the second for screens of
            // double density.
            const QImage image = Render(dark ? args[1] : args[0], points * scale, &error);
            if (image.isNull()) return Fail(error);
            const QString file = QStringLiteral("%1/%2%3%4.png")
                                     .arg(args[3], args[4], dark ? QStringLiteral("_dark") : QString(),
                                          scale == 2 ? QStringLiteral("@2x") : QString());
            if (!Write(file, Png(image), &error)) return Fail(error);
        }
    }
    return 0;
}

int MakePng(const QStringList& args) {
    if (args.size() != 3) return Fail(QStringLiteral("png <svg> <pixels> <out.png>"));
    const int pixels = args[1].toInt();
    if (pixels <= 0) return Fail(QStringLiteral("the size must be a positive number of pixels"));
    QString error;
    const QImage image = Render(args[0], pixels, &error);
    if (image.isNull()) return Fail(error);
    return Write(args[2], Png(image), &error) ? 0 : Fail(error);
}

int MakeIcns(const QStringList& args) {
    if (args.size() != 2) return Fail(QStringLiteral("icns <svg> <out.icns>"));
    QByteArray entries;
    QString error;
    const std::pair<const char*, int> kinds[] = {{"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    for (const auto& [type, pixels] : kinds) {
        const QImage image = Render(args[0], pixels, &error);
        if (image.isNull()) return Fail(error);
        const QByteArray png = Png(image);
        entries.append(type, 4);
        // An entry's length counts its own 8 bytes of type and length: a PNG of 1000 bytes is
        // entered as 1008.
        AppendBigEndian(entries, quint32(png.size() + 8));
        entries.append(png);
    }
    QByteArray icns("icns");
    // The file's length likewise includes its 8-byte header, so it can be written only once all
    // entries are collected.
    AppendBigEndian(icns, quint32(entries.size() + 8));
    icns.append(entries);
    return Write(args[1], icns, &error) ? 0 : Fail(error);
}

int MakePdf(const QStringList& args) {
    if (args.size() != 3) return Fail(QStringLiteral("pdf <page.html> <image-dir> <out.pdf>"));
    QFile source(args[0]);
    if (!source.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("%1 could not be read").arg(args[0]));
    const QString html = QString::fromUtf8(source.readAll());

    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // Registered under the bare file name, which is how the page must refer to an image, and
    // before setHtml so that the layout finds them. A PNG that does not load is left out.
    for (const QFileInfo& png : QDir(args[1]).entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
        QImage image(png.filePath());
        if (!image.isNull()) document.addResource(QTextDocument::ImageResource, QUrl(png.fileName()), image);
    }
    document.setHtml(html);

    // Written beside the target and renamed at the end, like the other outputs.
    const QString partial = args[2] + QStringLiteral(".part");
    {
        // The writer's destructor finishes and closes the file, so this block has to end before
        // the rename.
        QPdfWriter writer(partial);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Corvinet"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        document.print(&writer);
    }
    // QFile::rename does not replace an existing file, so the old target has to go first.
    QFile::remove(args[2]);
    if (!QFile::rename(partial, args[2])) return Fail(QStringLiteral("%1 could not be written").arg(args[2]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs in the build without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable must be set by now;
    // a value from the caller is kept. Fonts and text layout need the object too.
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return Fail(QStringLiteral("icon | png | icns | pdf ..."));
    // Taken off the list, so the counts and indexes in the commands start after the command's
    // name.
    const QString command = args.takeFirst();
    if (command == QLatin1String("icon")) return MakeIcon(args);
    if (command == QLatin1String("png")) return MakePng(args);
    if (command == QLatin1String("icns")) return MakeIcns(args);
    if (command == QLatin1String("pdf")) return MakePdf(args);
    return Fail(QStringLiteral("unknown command %1").arg(command));
}
