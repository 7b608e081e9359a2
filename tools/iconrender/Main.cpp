// SPDX-License-Identifier: Apache-2.0
// iconrender: draws the program's SVG icon as a square PNG of a given size,
// at build time, so that the program and the desktop need no SVG support to
// show it.
//   iconrender ICON.svg SIZE OUT.png
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: iconrender ICON.svg SIZE OUT.png\n", stderr);
    return 2;
  }
  const QString input = QString::fromLocal8Bit(argv[1]);
  const int size = std::atoi(argv[2]);
  const QString output = QString::fromLocal8Bit(argv[3]);
  if (size < 1 || size > 4096) {
    std::fprintf(stderr, "iconrender: no size %s\n", argv[2]);
    return 2;
  }
  QSvgRenderer renderer(input);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "iconrender: %s is no SVG image\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, size, size));
  }
  if (!image.save(output, "PNG")) {
    std::fprintf(stderr, "iconrender: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
