// Renders the program's icon drawing (the XPM images of the icon group
// "SETUP_ICON") as the PNG files of the desktop's icon theme.
//
//   render_icons OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/<size>.png for 16, 32, 48 and 256 pixels. The two
// drawn sizes are written as they are; the larger ones are the nearest
// drawing enlarged by whole pixels (each source pixel a square block), so
// that the pixel drawing stays sharp: 48 is the 16-pixel drawing three
// times, 256 the 32-pixel drawing eight times.
#include "res/setup_icon_16.xpm"
#include "res/setup_icon_32.xpm"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

struct IconSize {
  int size;
  const char *const *drawing;
  int drawing_size;
};

const IconSize ICON_SIZES[] = {
    {16, setup_icon_16_xpm, 16},
    {32, setup_icon_32_xpm, 32},
    {48, setup_icon_16_xpm, 16},
    {256, setup_icon_32_xpm, 32},
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: render_icons OUTPUT_FOLDER\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    fprintf(stderr, "render_icons: cannot make %s\n", argv[1]);
    return 1;
  }
  for (const IconSize &icon : ICON_SIZES) {
    QImage drawing(icon.drawing);
    if (drawing.isNull() || drawing.width() != icon.drawing_size ||
        drawing.height() != icon.drawing_size) {
      fprintf(stderr, "render_icons: the %d-pixel drawing does not load\n",
              icon.drawing_size);
      return 1;
    }
    QImage image =
        drawing.convertToFormat(QImage::Format_ARGB32)
            .scaled(icon.size, icon.size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QString name = folder.filePath(QString::number(icon.size) + ".png");
    if (!image.save(name, "PNG")) {
      fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
