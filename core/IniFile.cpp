// SPDX-License-Identifier: Apache-2.0
#include "core/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include "core/RegularFile.h"

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr char Utf8Mark[] = "\xEF\xBB\xBF";
constexpr qsizetype Utf8MarkSize = 3;

enum class TLineKind { Other, Section, Key };

// One line of the file: where it lies, and what it means.
struct TIniLine {
  qsizetype Begin = 0;      // first byte of the line
  qsizetype Next = 0;       // first byte after its line end
  bool HasLineEnd = false;  // false only for a last line without LF
  TLineKind Kind = TLineKind::Other;
  QString Name;      // section or key name, trimmed
  QByteArray Value;  // key value, trimmed, quotes still on
};

struct TIniSection {
  QString Name;
  qsizetype HeaderLine = 0;
  std::vector<qsizetype> KeyLines;  // indexes into the line list, file order
};

struct TIniDocument {
  QByteArray Data;
  std::vector<TIniLine> Lines;
  std::vector<TIniSection> Sections;

  const TIniSection* FindSection(const QString& name) const;
  std::optional<qsizetype> FindKeyLine(const TIniSection& section, const QString& key) const;
};

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The blanks the reader trims from names and values: the ASCII white space
// that QByteArray::trimmed() removes, and nothing more. An asked name is
// trimmed of these alone too, so a name ending in a no-break space (which
// QString::trimmed() would drop) is found as it was written.
bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

QString TrimmedName(const QString& name) {
  qsizetype begin = 0;
  qsizetype end = name.size();
  while (begin < end && IsBlank(name[begin]))
    ++begin;
  while (end > begin && IsBlank(name[end - 1]))
    --end;
  return name.mid(begin, end - begin);
}

// A name as the file holds it, trimmed after decoding as an asked name is:
// decoding drops a byte-order mark that stands first, and the blanks behind
// it must go too, or the listed name could never be asked for again.
QString DecodedName(const QByteArray& bytes) {
  return TrimmedName(QString::fromUtf8(bytes));
}

TIniLine ParseLine(const QByteArray& data, qsizetype begin, qsizetype contentBegin) {
  TIniLine line;
  line.Begin = begin;
  qsizetype lf = data.indexOf('\n', contentBegin);
  qsizetype contentEnd = lf < 0 ? data.size() : lf;
  line.Next = lf < 0 ? data.size() : lf + 1;
  line.HasLineEnd = lf >= 0;
  if (contentEnd > contentBegin && data[contentEnd - 1] == '\r')
    --contentEnd;

  const QByteArray text = data.mid(contentBegin, contentEnd - contentBegin).trimmed();
  if (text.isEmpty() || text.startsWith(';'))
    return line;
  if (text.startsWith('[')) {
    const qsizetype close = text.lastIndexOf(']');
    if (close > 0) {
      line.Kind = TLineKind::Section;
      line.Name = DecodedName(text.mid(1, close - 1));
    }
    return line;
  }
  const qsizetype equals = text.indexOf('=');
  if (equals <= 0)
    return line;
  const QString name = DecodedName(text.left(equals));
  if (name.isEmpty())
    return line;
  line.Kind = TLineKind::Key;
  line.Name = name;
  line.Value = text.mid(equals + 1).trimmed();
  return line;
}

TIniDocument ParseDocument(QByteArray data) {
  TIniDocument doc;
  doc.Data = std::move(data);
  qsizetype pos = 0;
  while (pos < doc.Data.size()) {
    const qsizetype contentBegin = (pos == 0 && doc.Data.startsWith(Utf8Mark)) ? Utf8MarkSize : pos;
    TIniLine line = ParseLine(doc.Data, pos, contentBegin);
    pos = line.Next;
    const qsizetype index = static_cast<qsizetype>(doc.Lines.size());
    if (line.Kind == TLineKind::Section)
      doc.Sections.push_back({line.Name, index, {}});
    else if (line.Kind == TLineKind::Key && !doc.Sections.empty())
      doc.Sections.back().KeyLines.push_back(index);
    doc.Lines.push_back(std::move(line));
  }
  return doc;
}

const TIniSection* TIniDocument::FindSection(const QString& name) const {
  const QString wanted = TrimmedName(name);
  for (const TIniSection& section : Sections) {
    if (SameName(section.Name, wanted))
      return &section;
  }
  return nullptr;
}

std::optional<qsizetype> TIniDocument::FindKeyLine(const TIniSection& section,
                                                   const QString& key) const {
  const QString wanted = TrimmedName(key);
  for (qsizetype index : section.KeyLines) {
    if (SameName(Lines[index].Name, wanted))
      return index;
  }
  return std::nullopt;
}

// Reads the whole file. A missing file reads as empty; any other failure,
// and anything but a regular file, gives nothing, so that a writer never
// replaces a file it could not read.
std::optional<QByteArray> ReadOpenFile(const TRegularFile& regular) {
  if (regular.Missing())
    return QByteArray();
  QFile file;
  if (!regular.Attach(file, QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return std::nullopt;
  return data;
}

std::optional<QByteArray> ReadFileBytes(const QString& path) {
  return ReadOpenFile(TRegularFile(path, TRegularFile::TAccess::Read));
}

// What tells a file's state without reading it: the same file, unchanged
// since, has the same identity, size and times.
struct TFileState {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  bool operator==(const TFileState& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
           Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
  }
};

// The document read last, so that a settings file asked for key after key
// is read and parsed once while it stays as it is, whatever its size.
struct TReadCache {
  std::mutex Lock;
  QString Path;  // guarded by Lock, as the two below
  TFileState State;
  std::shared_ptr<const TIniDocument> Document;
};

TReadCache& LastRead() {
  static TReadCache cache;
  return cache;
}

std::shared_ptr<const TIniDocument> LoadDocument(const QString& path) {
  const TRegularFile regular(path, TRegularFile::TAccess::Read);
  struct stat status {};
  if (!regular.IsOpen() || ::fstat(regular.Fd(), &status) != 0) {
    // Missing, or not to be read: no keys.
    return std::make_shared<const TIniDocument>(ParseDocument(QByteArray()));
  }
  const TFileState state{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                         status.st_ctim};
  TReadCache& cache = LastRead();
  {
    std::lock_guard lock(cache.Lock);
    if (cache.Document != nullptr && cache.Path == path && cache.State == state) {
      return cache.Document;
    }
  }
  auto document = std::make_shared<const TIniDocument>(
      ParseDocument(ReadOpenFile(regular).value_or(QByteArray())));
  // Two writes within the file times' resolution (a few milliseconds) could
  // leave the same times: a file changed that recently is not kept.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto nanoseconds = [](const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  constexpr long long SettledNs = 100'000'000;
  const bool settled = nanoseconds(now) - nanoseconds(status.st_mtim) > SettledNs &&
                       nanoseconds(now) - nanoseconds(status.st_ctim) > SettledNs;
  std::lock_guard lock(cache.Lock);
  if (settled) {
    cache.Path = path;
    cache.State = state;
    cache.Document = document;
  } else {
    cache.Document.reset();
  }
  return document;
}

bool IsQuote(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString UnquotedValue(const QByteArray& value) {
  if (value.size() >= 2) {
    const char first = value.front();
    if ((first == '"' || first == '\'') && value.back() == first)
      return QString::fromUtf8(value.mid(1, value.size() - 2));
  }
  return QString::fromUtf8(value);
}

// What goes after '=' so that UnquotedValue gives `value` back: a value that
// the reader would trim, or whose outer quotes it would strip, is put in a
// pair of double quotes, which the reader takes off again.
QByteArray StoredValue(const QString& value) {
  const bool trimmedOnRead = !value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back()));
  const bool unquotedOnRead =
      value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  if (trimmedOnRead || unquotedOnRead)
    return '"' + value.toUtf8() + '"';
  return value.toUtf8();
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// False for text that UTF-8 cannot carry, such as a UTF-16 surrogate without
// its pair: it would be stored as another character and never found again.
bool SurvivesUtf8(const QString& text) {
  return QString::fromUtf8(text.toUtf8()) == text;
}

// Names and values that would not read back as written are refused rather
// than written as lines that mean something else.
bool CanWrite(const QString& section, const QString& key, const QString& value) {
  if (section.isEmpty() || key.isEmpty())
    return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    return false;
  if (section.contains(QLatin1Char(']')))
    return false;
  if (!SurvivesUtf8(section) || !SurvivesUtf8(key) || !SurvivesUtf8(value))
    return false;
  return !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char(';')) &&
         !key.startsWith(QLatin1Char('['));
}

QByteArray KeyLine(const QString& key, const QString& value) {
  return key.toUtf8() + '=' + StoredValue(value) + "\r\n";
}

QByteArray WithKeyWritten(const TIniDocument& doc, const QString& section, const QString& key,
                          const QString& value) {
  const QByteArray& data = doc.Data;
  const TIniSection* found = doc.FindSection(section);
  if (found == nullptr) {
    QByteArray result = data;
    if (!result.isEmpty() && !result.endsWith('\n'))
      result += "\r\n";
    result += '[' + section.toUtf8() + "]\r\n" + KeyLine(key, value);
    return result;
  }
  if (const auto keyLine = doc.FindKeyLine(*found, key)) {
    const TIniLine& line = doc.Lines[*keyLine];
    return data.left(line.Begin) + KeyLine(line.Name, value) + data.mid(line.Next);
  }
  const qsizetype after = found->KeyLines.empty() ? found->HeaderLine : found->KeyLines.back();
  const TIniLine& line = doc.Lines[after];
  const QByteArray lineEnd = line.HasLineEnd ? QByteArray() : QByteArray("\r\n");
  return data.left(line.Next) + lineEnd + KeyLine(key, value) + data.mid(line.Next);
}

}  // namespace

TIniFile::TIniFile(QString path) : Path(std::move(path)) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  const auto doc = LoadDocument(Path);
  const TIniSection* found = doc->FindSection(section);
  if (found == nullptr)
    return defaultValue;
  const auto keyLine = doc->FindKeyLine(*found, key);
  if (!keyLine)
    return defaultValue;
  return UnquotedValue(doc->Lines[*keyLine].Value);
}

bool TIniFile::KeyExists(const QString& section, const QString& key) const {
  const auto doc = LoadDocument(Path);
  const TIniSection* found = doc->FindSection(section);
  return found != nullptr && doc->FindKeyLine(*found, key).has_value();
}

QStringList TIniFile::ReadSectionKeys(const QString& section) const {
  QStringList keys;
  for (const auto& [name, value] : ReadSection(section)) {
    keys.append(name);
  }
  return keys;
}

std::vector<std::pair<QString, QString>> TIniFile::ReadSection(const QString& section) const {
  const auto doc = LoadDocument(Path);
  std::vector<std::pair<QString, QString>> keys;
  const TIniSection* found = doc->FindSection(section);
  if (found == nullptr)
    return keys;
  // The first line of a name wins, as a lookup finds it; names compare as
  // SameName does.
  QSet<QString> seen;
  for (qsizetype index : found->KeyLines) {
    const TIniLine& line = doc->Lines[index];
    const QString folded = line.Name.toCaseFolded();
    if (!seen.contains(folded)) {
      seen.insert(folded);
      keys.emplace_back(line.Name, UnquotedValue(line.Value));
    }
  }
  return keys;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  return WriteStrings({{section, key, value}});
}

bool TIniFile::WriteStrings(const std::vector<TIniWrite>& writes) {
  std::optional<QByteArray> data = ReadFileBytes(Path);
  if (!data)
    return false;
  TIniDocument doc = ParseDocument(std::move(*data));
  bool allWritten = true;
  bool changed = false;
  for (const TIniWrite& write : writes) {
    const QString sectionName = TrimmedName(write.Section);
    const QString keyName = TrimmedName(write.Key);
    if (!CanWrite(sectionName, keyName, write.Value)) {
      allWritten = false;
      continue;
    }
    // Each write sees the ones before it, exactly as separate calls would.
    doc = ParseDocument(WithKeyWritten(doc, sectionName, keyName, write.Value));
    changed = true;
  }
  if (!changed)
    return allWritten;

  // The settings are never written through a link: someone could have put
  // one there to have another file replaced.
  if (QFileInfo(Path).isSymLink())
    return false;
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // Without commit() the temporary file is dropped and the old file stays.
  if (file.write(doc.Data) != doc.Data.size())
    return false;
  return file.commit() && allWritten;
}
