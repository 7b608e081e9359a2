// SPDX-License-Identifier: Apache-2.0
// The text that names a shared history server, as a settings file or the
// command line gives it: the whole input, as UTF-8.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "history/ServerAddress.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsSecret(const QString& key) {
  return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 ||
         key.compare(QLatin1String("sslpassword"), Qt::CaseInsensitive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TParsedServerAddress parsed = ParseServerAddress(text);
  FUZZ_CHECK(parsed.Address.has_value() == (parsed.Problem == TServerAddressProblem::None) ||
             (!parsed.Address && text.trimmed().isEmpty()));
  if (parsed.Problem == TServerAddressProblem::Malformed) {
    FUZZ_CHECK(!parsed.Detail.isEmpty());
  }
  if (!parsed.Address) {
    return 0;
  }
  const TServerAddress& address = *parsed.Address;
  for (const auto& [key, value] : address.Parameters) {
    // Never a secret, and nothing the driver would split or cut.
    FUZZ_CHECK(!IsSecret(key));
    FUZZ_CHECK(!key.isEmpty() && !key.contains(QLatin1Char(';')));
    FUZZ_CHECK(!value.contains(QLatin1Char(';')) && !value.contains(QChar(0)));
  }
  // What it shows reads back as the same pairs.
  const TParsedServerAddress again = ParseServerAddress(address.Display());
  FUZZ_CHECK(again.Address.has_value());
  FUZZ_CHECK(again.Address->Parameters == address.Parameters);
  // One option per pair, each ours to quote.
  const QStringList options =
      address.ConnectOptions(QStringLiteral("fuzz")).split(QLatin1Char(';'));
  FUZZ_CHECK(options.size() >= static_cast<qsizetype>(address.Parameters.size()) + 1);
  for (const QString& option : options) {
    FUZZ_CHECK(option.contains(QLatin1String("='")) && option.endsWith(QLatin1Char('\'')));
  }
  return 0;
}
