// SPDX-License-Identifier: Apache-2.0
#include "cli/FlashReport.h"

#include <unistd.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>
#include <map>
#include <vector>

#include "core/PrintableText.h"

namespace {

// Turns the events of a run into output: lines of text, terminal lines rewritten in place, or one
// JSON object per line. The text helpers build single lines that the plain and terminal reports
// share, and pass most device text through PrintableText; the JSON report hands its values to Qt,
// which escapes them. MakeFlashReport picks the report for standard output and, when a sink for a
// file is given, sets a second JSON report beside it through TTeeReport. The streams are held by
// reference and must outlive the report. Output is flushed after each event, so a reader at the
// other end of a pipe sees it at once.
QString Seconds(std::int64_t ms) {
  return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

// Every text is filled in one step: a device's text is never scanned again
// for placeholders, so "%1" in a serial stays as it is.
QString ProgressText(const TDeviceProgress& p) {
  // The percent is padded to three places, so a line rewritten in place does not shift as 7
  // becomes 70 and then 100.
  QString text = QStringLiteral("%1 %2  sector %3  %4%")
                     .arg(PrintableText(p.Library), PrintableText(p.Serial),
                          QString::number(p.Sector), QString::number(p.Percent).rightJustified(3));
  // A negative time means there is no estimate, and the part is left out; 0 is shown as "0.0 s
  // left".
  if (p.RemainingMs >= 0) {
    text += QStringLiteral("  %1 left").arg(Seconds(p.RemainingMs));
  }
  return text;
}

// Uses DeviceName and not the bare serial, so a device without serial text can still be told by
// its port.
QString ResultText(const TDeviceResult& r) {
  return QStringLiteral("%1 %2  %3  %4 (%5 written, %6 empty, %7 protected, %8)")
      .arg(PrintableText(r.Library), PrintableText(DeviceName(r.Serial, r.Port, r.PortName)),
           r.Ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), PrintableText(r.Message),
           QString::number(r.SectorsWritten), QString::number(r.SectorsSkipped),
           QString::number(r.SectorsProtected), Seconds(r.ElapsedMs));
}

// The order of the fields must match the header line in TPlainReport::Device. The processor is
// padded to eight hex digits: 0x412 becomes "0x00000412".
QString RowText(const TDeviceRow& d) {
  return QStringList{
      PrintableText(d.Library),
      PrintableText(d.Serial),
      QString::number(d.Number),
      d.Mode,
      PrintableText(d.Firmware),
      PrintableText(d.Bootloader),
      QStringLiteral("0x") + QString::number(d.ProcessorId, 16).rightJustified(8, QLatin1Char('0')),
      PrintableText(d.SectorTable),
      PrintableText(d.Port),
      PrintableText(d.PortName)}
      .join(QLatin1Char('\t'));
}

QString SummaryText(const TFlashSummary& s) {
  return QStringLiteral("%1 device(s): %2 succeeded, %3 failed, %4 skipped, %5")
      .arg(QString::number(s.Devices), QString::number(s.Succeeded), QString::number(s.Failed),
           QString::number(s.Skipped), Seconds(s.ElapsedMs));
}

// A log line for a person: it may carry a device's reply.
QString NoteText(const QString& device, const QString& text) {
  return (device.isEmpty() ? QString() : PrintableText(device) + QStringLiteral(": ")) +
         PrintableText(text);
}

// Lines in order, one per event: for logs, pipes and files.
class TPlainReport : public IFlashReport {
 public:
  TPlainReport(QTextStream& out, QTextStream& err) : Out(out), Err(err) {}

  void Device(const TDeviceRow& row) override {
    // Printed with the first row only, so a run that reports no device row has no header either.
    if (!HeaderShown) {
      Out << "library\tserial\tnumber\tmode\tfirmware\tbootloader\tprocessor\tsectors\tport\t"
             "port name\n";
      HeaderShown = true;
    }
    Out << RowText(row) << '\n';
    Out.flush();
  }
  // A line at every tenth of the way: enough for a log, not a flood.
  void Progress(const TDeviceProgress& progress) override {
    // A new device starts at -1, so its first line appears even at 0 percent, where the tenth is
    // 0.
    const auto [it, added] =
        ShownTenths.try_emplace(progress.Library + QLatin1Char(' ') + progress.Serial, -1);
    int& shown = it->second;
    // Steps from 8 to 12 to 19 to 31 percent print at 8, 12 and 31: 19 is still in the tenth of
    // 12. A jump over several tenths gives one line, and a percent that falls back gives none.
    if (progress.Percent / 10 <= shown) {
      return;
    }
    shown = progress.Percent / 10;
    Out << ProgressText(progress) << '\n';
    Out.flush();
  }
  void Result(const TDeviceResult& result) override {
    Out << ResultText(result) << '\n';
    Out.flush();
  }
  void Summary(const TFlashSummary& summary) override {
    Out << SummaryText(summary) << '\n';
    Out.flush();
  }
  void Note(LogTone tone, const QString& device, const QString& text) override {
    // Only the error tone goes to the error stream; notes of other tones stay in order with the
    // results on Out.
    QTextStream& stream = tone == ltError ? Err : Out;
    stream << NoteText(device, text) << '\n';
    stream.flush();
  }
  void Notice(const QString& text) override {
    Err << NoteText({}, text) << '\n';
    Err.flush();
  }

 protected:
  QTextStream& Out;
  QTextStream& Err;

 private:
  bool HeaderShown = false;
  std::map<QString, int> ShownTenths;  // by device; -1 before the first line
};

// A terminal: one line per device, rewritten in place as it progresses.
class TTerminalReport : public TPlainReport {
 public:
  using TPlainReport::TPlainReport;

  void Progress(const TDeviceProgress& progress) override {
    const QString key = progress.Library + QLatin1Char(' ') + progress.Serial;
    // The index is the number of lines before this one, taken before the key is added. The line
    // break then reserves a row, so the cursor rests on the row below the last device line, as
    // Show expects.
    auto [it, added] = Lines.try_emplace(key, static_cast<int>(Order.size()));
    if (added) {
      Order.push_back(key);
      Out << '\n';
    }
    Show(it->second, ProgressText(progress));
  }
  // Replaces the device's progress line with its outcome. The key must be built just as in
  // Progress, or the line is not found.
  void Result(const TDeviceResult& result) override {
    const QString key = result.Library + QLatin1Char(' ') + result.Serial;
    const auto it = Lines.find(key);
    if (it == Lines.end()) {
      TPlainReport::Result(result);
      return;
    }
    Show(it->second, ResultText(result));
  }
  void Note(LogTone tone, const QString& device, const QString& text) override {
    // Notes go above the device lines, which then start afresh below.
    TPlainReport::Note(tone, device, text);
    // The old lines stay on the screen but are no longer rewritten. Had they been kept, the note's
    // own row would make Show count one row too few and overwrite the wrong line.
    Lines.clear();
    Order.clear();
  }
  void Notice(const QString& text) override {
    TPlainReport::Notice(text);
    Lines.clear();
    Order.clear();
  }

 private:
  // Moves up to the device's line, rewrites it and comes back down.
  void Show(int line, const QString& text) {
    const int up = static_cast<int>(Order.size()) - line;
    Out << "\x1b[" << up << "A\r\x1b[2K" << text << "\x1b[" << up << "B\r";
    Out.flush();
  }

  std::map<QString, int> Lines;
  std::vector<QString> Order;
};

class TJsonReport : public IFlashReport {
 public:
  using TLineSink = std::function<void(const QByteArray&)>;
  // `err`: where notes go; none for a report that carries the lines only.
  TJsonReport(TLineSink line, QTextStream* err) : Line(std::move(line)), Err(err) {}

  void Device(const TDeviceRow& d) override {
    // Device text goes in as it is, without PrintableText, so a program reading the lines gets the
    // real values.
    Write({{"type", "device"},
           {"library", d.Library},
           {"serial", d.Serial},
           {"number", d.Number},
           {"mode", d.Mode},
           {"firmware", d.Firmware},
           {"bootloader", d.Bootloader},
           {"processor", QStringLiteral("0x%1").arg(d.ProcessorId, 8, 16, QLatin1Char('0'))},
           {"sectorTable", d.SectorTable},
           {"port", d.Port},
           {"portName", d.PortName}});
  }
  // remainingMs is passed on even when negative, where the text form leaves it out. The 64-bit
  // times go through double, which is exact up to 2^53.
  void Progress(const TDeviceProgress& p) override {
    Write({{"type", "progress"},
           {"library", p.Library},
           {"serial", p.Serial},
           {"sector", p.Sector},
           {"percent", p.Percent},
           {"elapsedMs", static_cast<double>(p.ElapsedMs)},
           {"remainingMs", static_cast<double>(p.RemainingMs)}});
  }
  void Result(const TDeviceResult& r) override {
    Write({{"type", "result"},
           {"library", r.Library},
           {"serial", r.Serial},
           {"number", r.Number},
           {"port", r.Port},
           {"ok", r.Ok},
           {"skipped", r.Skipped},
           {"code", r.Code},
           {"lastResponse", static_cast<double>(r.LastResponse)},
           {"message", r.Message},
           {"elapsedMs", static_cast<double>(r.ElapsedMs)},
           {"sectorsWritten", r.SectorsWritten},
           {"sectorsSkipped", r.SectorsSkipped},
           {"sectorsProtected", r.SectorsProtected},
           {"portName", r.PortName}});
  }
  void Summary(const TFlashSummary& s) override {
    Write({{"type", "summary"},
           {"devices", s.Devices},
           {"succeeded", s.Succeeded},
           {"failed", s.Failed},
           {"skipped", s.Skipped},
           {"elapsedMs", static_cast<double>(s.ElapsedMs)},
           {"exitStatus", s.ExitStatus}});
  }
  // Notes are not JSON, so they go to the error stream and leave the output as pure JSON lines.
  // Without one they are dropped. The tone plays no part.
  void Note(LogTone, const QString& device, const QString& text) override {
    if (Err != nullptr) {
      *Err << NoteText(device, text) << '\n';
      Err->flush();
    }
  }
  void Notice(const QString& text) override { Note(ltNormal, {}, text); }
  void History(const THistoryEvent& e) override {
    Write({{"type", "history"},
           {"state", e.State == THistoryEvent::TState::Waiting ? "waiting" : "notKept"},
           {"library", e.Library},
           {"serial", e.Serial},
           {"record", e.Record},
           {"message", e.Message}});
  }

 private:
  // QJsonObject keeps its keys sorted, so "type" is not first in the line; readers must look it up
  // by name. The compact form has no line break, and the sink has to add it.
  void Write(const QJsonObject& object) {
    Line(QJsonDocument(object).toJson(QJsonDocument::Compact));
  }

  TLineSink Line;
  QTextStream* Err;
};

// Standard output's view, and the JSON lines for a file beside it.
class TTeeReport : public IFlashReport {
 public:
  // Takes ownership of both reports.
  TTeeReport(std::unique_ptr<IFlashReport> shown, std::unique_ptr<IFlashReport> kept)
      : Shown(std::move(shown)), Kept(std::move(kept)) {}

  void Device(const TDeviceRow& row) override { Both(&IFlashReport::Device, row); }
  void Progress(const TDeviceProgress& p) override { Both(&IFlashReport::Progress, p); }
  void Result(const TDeviceResult& r) override { Both(&IFlashReport::Result, r); }
  void Summary(const TFlashSummary& s) override { Both(&IFlashReport::Summary, s); }
  // Goes to the shown report only, since the kept one is made without a stream for notes.
  void Note(LogTone tone, const QString& device, const QString& text) override {
    Shown->Note(tone, device, text);
  }
  void Notice(const QString& text) override { Shown->Notice(text); }
  void History(const THistoryEvent& e) override { Both(&IFlashReport::History, e); }

 private:
  // Passes one event to both reports, the kept one first. It is called through the interface's
  // member pointer, so each report's own override runs.
  template <class T>
  void Both(void (IFlashReport::*call)(const T&), const T& value) {
    ((*Kept).*call)(value);
    ((*Shown).*call)(value);
  }

  std::unique_ptr<IFlashReport> Shown;
  std::unique_ptr<IFlashReport> Kept;
};

}  // namespace

// Serial "A1" on port "1-2" named "Left" gives "A1 at Left (1-2)"; without a serial, "Left (1-2)";
// without a port name, "A1 at 1-2". A port name without a port is ignored, and the result is empty
// when serial and port both are.
QString DeviceName(const QString& serial, const QString& port, const QString& portName) {
  if (port.isEmpty()) {
    return serial;
  }
  const QString place =
      portName.isEmpty() ? port : portName + QStringLiteral(" (") + port + QLatin1Char(')');
  return serial.isEmpty() ? place : serial + QStringLiteral(" at ") + place;
}

TReportStyle ChooseReportStyle(bool json) {
  if (json) {
    return TReportStyle::Json;
  }
  // Only standard output is asked, so redirecting the error stream does not change the style. A
  // request for JSON is settled before this, also on a terminal.
  return ::isatty(STDOUT_FILENO) != 0 ? TReportStyle::Terminal : TReportStyle::Plain;
}

namespace {

std::unique_ptr<IFlashReport> ShownReport(TReportStyle style, QTextStream& out, QTextStream& err) {
  switch (style) {
    case TReportStyle::Terminal:
      return std::make_unique<TTerminalReport>(out, err);
    case TReportStyle::Json:
      return std::make_unique<TJsonReport>(
          [&out](const QByteArray& line) {
            // The stream reads the bytes as UTF-8, which is what QJsonDocument writes. `out` is
            // captured by reference and must live as long as the report.
            out << line << '\n';
            out.flush();
          },
          &err);
    // Leaves the switch for the plain report below, which also gives the function a return on
    // every path.
    case TReportStyle::Plain:
      break;
  }
  return std::make_unique<TPlainReport>(out, err);
}

}  // namespace

std::unique_ptr<IFlashReport> MakeFlashReport(TReportStyle style, QTextStream& out,
                                              QTextStream& err,
                                              std::function<void(const QByteArray&)> fileLine) {
  std::unique_ptr<IFlashReport> shown = ShownReport(style, out, err);
  // An empty function means no file was asked for, and the shown report is returned without a
  // wrapper. Otherwise `fileLine` gets each JSON line without its line break, whatever the style
  // on standard output.
  if (!fileLine) {
    return shown;
  }
  return std::make_unique<TTeeReport>(std::move(shown),
                                      std::make_unique<TJsonReport>(std::move(fileLine), nullptr));
}
