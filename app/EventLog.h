// The event log's view and the pieces of a log line: the device column and
// the colour of each tone.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <cstdint>
#include <string>

#include "app/language/Language.h"

// Colour of a log line: black for ltNormal (and any unknown tone), red for
// ltError, green (0,128,0) for ltSuccess.
QColor LogToneColour(LogTone tone);

// Message 3 with the device number, or message 4 when the number is 0, in
// CurrentLanguage. Ends with a tab.
std::string DeviceColumn(std::int32_t deviceNumber);

// The log view: read-only plain text; every line carries its own text colour
// as a character format, so the text of a line is shown exactly as it is.
// Nothing is ever removed.
class TLogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Appends `text` as a new last line in `colour`. The user's selection stays
  // as it was. A view scrolled to its end follows the new line; otherwise it
  // scrolls one line down.
  void AppendLine(const QString& text, const QColor& colour);

  // Number of lines appended so far.
  int LineCount() const { return Lines; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void UpdateTabStops();

  int Lines = 0;
};
