// The text that names a shared history server ([HISTORY] Database= in the
// settings file, --history-db of nxfwflash): a PostgreSQL connection text,
// either key=value pairs ("host=db.example dbname=history user=station") or a
// URI ("postgresql://station@db.example:5432/history?sslmode=require").
// A password is never taken from it: it would sit in the clear in a file
// that many read. The password comes from ~/.pgpass (or PGPASSFILE) or
// PGPASSWORD, which the PostgreSQL client library reads itself.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

struct TServerAddress {
  // The connection's key=value pairs in the order given, values as meant
  // (unquoted, URI escapes decoded).
  std::vector<std::pair<QString, QString>> Parameters;

  // What the toolkit's PostgreSQL driver is given: every pair, plus time
  // limits on connecting and on a server gone silent where the text sets
  // none, so that a lost server is noticed in seconds.
  QString ConnectOptions(const QString& applicationName) const;
  // The pairs as one text, for messages and to tell servers apart.
  QString Display() const;
};

enum class TServerAddressProblem {
  None,
  Password,   // the text holds a password (or a key's passphrase): refused
  Malformed,  // the text cannot be read; Detail says why
};

struct TParsedServerAddress {
  std::optional<TServerAddress> Address;
  TServerAddressProblem Problem = TServerAddressProblem::None;
  QString Detail;
};

// Reads a connection text. An empty (or blank) text names no server: no
// address and no problem.
TParsedServerAddress ParseServerAddress(const QString& text);
