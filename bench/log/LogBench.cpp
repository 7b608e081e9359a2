// SPDX-License-Identifier: Apache-2.0
// 100,000 lines through the real log view on the offscreen platform, in the
// tones of a busy day: what an appended line costs among the first and the
// last thousand (the view repaints every few lines, as during updates), how
// much resident memory each line takes beyond its own text, and what
// choosing each of the view's filters over all of them costs. Prints its
// figures; asserts nothing.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/EventLog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LineCount = 100000;
constexpr int WarmUpLines = 1000;
constexpr int SampleLines = 1000;
constexpr int LinesPerRepaint = 10;

long ResidentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Lines as the write threads and the scan produce them, ASCII and Cyrillic.
std::string LineText(int i) {
  char text[160];
  switch (i % 4) {
    case 0:
      std::snprintf(text, sizeof text, "Device %7d\t(%6d)\tPart %d of %d", 5000 + i % 8, i % 99999,
                    i % 128, 128);
      break;
    case 1:
      std::snprintf(text, sizeof text, "Device %7d\t(%6d)\tWriting of sector %d is completed",
                    5000 + i % 8, i % 99999, i % 20);
      break;
    case 2:
      std::snprintf(text, sizeof text, "Устройство %7d\t(%6d)\tЧасть %d из %d", 5000 + i % 8,
                    i % 99999, i % 128, 128);
      break;
    default:
      std::snprintf(text, sizeof text,
                    "Device %7d\t(%6d)\tError 6 of firmware updating. Last response code of "
                    "the device 131",
                    5000 + i % 8, i % 99999);
      break;
  }
  return text;
}

// What a line is about: its device, and whether it is a part line.
TLogLineAbout AboutOf(int i, std::string& device) {
  device = std::to_string(5000 + i % 8);
  return {device, i % 4 == 0 || i % 4 == 2};
}

LogTone ToneOf(int i) {
  return i % 4 == 3 ? ltError : i % 8 == 1 ? ltSuccess : ltNormal;
}

struct TSpan {
  double AppendUs = 0;   // in AppendLine, per line
  double RepaintUs = 0;  // serving the window's events (repaint, scroll bars), per line
};

// Appends lines [first, first + count), letting the window repaint every few
// lines.
TSpan AppendSpan(TLogView& view, int first, int count) {
  Clock::duration append{};
  Clock::duration repaint{};
  for (int i = first; i < first + count; ++i) {
    const std::string text = LineText(i);
    std::string device;
    const TLogLineAbout about = AboutOf(i, device);
    const auto start = Clock::now();
    view.AppendLine(text, ToneOf(i), about);
    const auto appended = Clock::now();
    append += appended - start;
    if (i % LinesPerRepaint == LinesPerRepaint - 1) {
      QCoreApplication::processEvents();
      repaint += Clock::now() - appended;
    }
  }
  const auto perLine = [count](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / count;
  };
  return {perLine(append), perLine(repaint)};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  CurrentLanguage = LanguageEnglish;
  TLogView view;
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  view.setFont(font);
  view.resize(658, 165);
  view.show();
  QCoreApplication::processEvents();

  // Fonts, glyphs and the first pages belong to any log, not to its lines.
  AppendSpan(view, 0, WarmUpLines);
  QCoreApplication::processEvents();
  malloc_trim(0);
  const long residentBefore = ResidentBytes();

  long textBytes = 0;
  for (int i = WarmUpLines; i < WarmUpLines + LineCount; ++i) {
    textBytes += static_cast<long>(LineText(i).size());
  }
  const TSpan first = AppendSpan(view, WarmUpLines, SampleLines);
  AppendSpan(view, WarmUpLines + SampleLines, LineCount - 2 * SampleLines);
  const TSpan last = AppendSpan(view, WarmUpLines + LineCount - SampleLines, SampleLines);
  QCoreApplication::processEvents();
  const long residentAfter = ResidentBytes();

  const double perLine = static_cast<double>(residentAfter - residentBefore) / LineCount;
  const double textPerLine = static_cast<double>(textBytes) / LineCount;
  std::printf("Log view: %d lines after %d warm-up lines, a repaint every %d lines\n", LineCount,
              WarmUpLines, LinesPerRepaint);
  std::printf("%-22s %12s %22s\n", "", "append", "repaints and events");
  std::printf("%-22s %9.1f us %19.1f us  per line\n", "first 1000 lines", first.AppendUs,
              first.RepaintUs);
  std::printf("%-22s %9.1f us %19.1f us  per line\n", "last 1000 lines", last.AppendUs,
              last.RepaintUs);
  std::printf("resident memory:        %8.0f bytes per line (text %.0f bytes UTF-8)\n", perLine,
              textPerLine);
  std::printf("beyond the text:        %8.0f bytes per line\n", perLine - textPerLine);

  // Each filter chosen over all lines, and painted.
  const TLogFilter filters[] = {
      {TLogFilterMode::WithoutPartLines, {}}, {TLogFilterMode::OneDevice, "5003"}, {}};
  const char* names[] = {"without part lines", "one device", "all lines"};
  for (std::size_t i = 0; i < std::size(filters); ++i) {
    const auto start = Clock::now();
    view.SetFilter(filters[i]);
    view.viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("filter %-20s %8.2f ms for %d lines (%d shown)\n", names[i], ms, view.LineCount(),
                view.RowCount());
  }
  return 0;
}
