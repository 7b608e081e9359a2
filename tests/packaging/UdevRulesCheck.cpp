// SPDX-License-Identifier: Apache-2.0
#include "UdevRulesCheck.h"

#include <QRegularExpression>
#include <QStringList>
#include <map>

namespace {

enum TUse { Match = 1, Assign = 2, Both = Match | Assign };
enum class TAttr { None, Required, Optional };

struct TKey {
  TUse Use;
  TAttr Attr;
};

// udev(7): what each key may do and whether it takes a {attribute}.
const std::map<QString, TKey> Keys = {
    {"ACTION", {Match, TAttr::None}},
    {"DEVPATH", {Match, TAttr::None}},
    {"KERNEL", {Match, TAttr::None}},
    {"KERNELS", {Match, TAttr::None}},
    {"SUBSYSTEM", {Match, TAttr::None}},
    {"SUBSYSTEMS", {Match, TAttr::None}},
    {"DRIVER", {Match, TAttr::None}},
    {"DRIVERS", {Match, TAttr::None}},
    {"ATTRS", {Match, TAttr::Required}},
    {"TAGS", {Match, TAttr::None}},
    {"TEST", {Match, TAttr::Optional}},
    {"PROGRAM", {Match, TAttr::None}},
    {"RESULT", {Match, TAttr::None}},
    {"CONST", {Match, TAttr::Required}},
    {"NAME", {Both, TAttr::None}},
    {"SYMLINK", {Both, TAttr::None}},
    {"TAG", {Both, TAttr::None}},
    {"ENV", {Both, TAttr::Required}},
    {"ATTR", {Both, TAttr::Required}},
    {"SYSCTL", {Both, TAttr::Required}},
    {"IMPORT", {Assign, TAttr::Required}},
    {"OWNER", {Assign, TAttr::None}},
    {"GROUP", {Assign, TAttr::None}},
    {"MODE", {Assign, TAttr::None}},
    {"SECLABEL", {Assign, TAttr::Required}},
    {"RUN", {Assign, TAttr::Optional}},
    {"OPTIONS", {Assign, TAttr::None}},
    {"LABEL", {Assign, TAttr::None}},
    {"GOTO", {Assign, TAttr::None}},
};

// One KEY{attr} OP "value" pair, then a comma or the end.
const QRegularExpression Pair(QStringLiteral(
    R"re(\G\s*([A-Z_]+)(\{([^{}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$))re"));

// Logical lines: comments and blank lines dropped, continuations joined,
// each with the number of its first physical line.
std::vector<std::pair<int, QString>> Rules(const QString& text) {
  std::vector<std::pair<int, QString>> rules;
  QString pending;
  int first = 0;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (pending.isEmpty()) {
      first = i + 1;
      const QString trimmed = line.trimmed();
      if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
        continue;
      }
    }
    if (line.endsWith(QLatin1Char('\\'))) {
      line.chop(1);
      pending += line;
      continue;
    }
    rules.emplace_back(first, pending + line);
    pending.clear();
  }
  if (!pending.isEmpty()) {
    rules.emplace_back(first, pending);
  }
  return rules;
}

std::string At(int line, const QString& what) {
  return QStringLiteral("line %1: %2").arg(line).arg(what).toStdString();
}

}  // namespace

std::vector<std::string> CheckUdevRules(const QString& text) {
  std::vector<std::string> problems;
  std::vector<std::pair<int, QString>> gotos;
  for (const auto& [line, rule] : Rules(text)) {
    qsizetype offset = 0;
    bool ended = false;
    while (!ended) {
      const QRegularExpressionMatch pair = Pair.match(rule, offset);
      if (!pair.hasMatch()) {
        problems.push_back(
            At(line, QStringLiteral("cannot read from \"%1\"").arg(rule.mid(offset))));
        break;
      }
      offset = pair.capturedEnd();
      ended = pair.captured(6).isEmpty();
      if (!ended && rule.mid(offset).trimmed().isEmpty()) {
        problems.push_back(At(line, QStringLiteral("a comma ends the rule")));
      }
      const QString key = pair.captured(1);
      const QString op = pair.captured(4);
      const auto known = Keys.find(key);
      if (known == Keys.end()) {
        problems.push_back(At(line, QStringLiteral("unknown key %1").arg(key)));
        continue;
      }
      const bool hasAttr = !pair.captured(2).isEmpty();
      const TAttr attr = known->second.Attr;
      if ((attr == TAttr::Required && (!hasAttr || pair.captured(3).isEmpty())) ||
          (attr == TAttr::None && hasAttr)) {
        problems.push_back(At(line, QStringLiteral("%1 with a wrong {attribute}").arg(key)));
      }
      const bool matching = op == QLatin1String("==") || op == QLatin1String("!=");
      if (!(known->second.Use & (matching ? Match : Assign)) ||
          ((key == QLatin1String("LABEL") || key == QLatin1String("GOTO")) &&
           op != QLatin1String("="))) {
        problems.push_back(At(line, QStringLiteral("%1 cannot take %2").arg(key, op)));
      }
      if (key == QLatin1String("LABEL")) {
        // A GOTO jumps forward only: labels seen so far answer earlier GOTOs.
        std::erase_if(gotos, [&](const auto& jump) { return jump.second == pair.captured(5); });
      } else if (key == QLatin1String("GOTO")) {
        gotos.emplace_back(line, pair.captured(5));
      }
    }
  }
  for (const auto& [line, target] : gotos) {
    problems.push_back(At(line, QStringLiteral("GOTO \"%1\" has no LABEL after it").arg(target)));
  }
  return problems;
}
