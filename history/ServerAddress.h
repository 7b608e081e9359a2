// SPDX-License-Identifier: Apache-2.0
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

// How the connection to the server is protected, and why.
enum class TTlsChoice {
  Given,        // the text names sslmode (or requiressl): as given
  LocalSocket,  // a Unix socket on this computer: nothing to protect in transit
  Service,      // a pg_service.conf entry, which may set its own sslmode
  Environment,  // PGSSLMODE asks for at least require: left to it
  Required,     // a server over the network: sslmode=require is added
};

struct TTlsMode {
  TTlsChoice Choice = TTlsChoice::Required;
  QString SslMode;  // the mode in effect where it is known here
};

struct TServerAddress {
  // The connection's key=value pairs as the PostgreSQL client library reads
  // the text, in the order given, values as meant (unquoted, URI escapes
  // decoded).
  std::vector<std::pair<QString, QString>> Parameters;

  // What the toolkit's PostgreSQL driver is given: every pair, plus time
  // limits on connecting and on a server gone silent where the text sets
  // none, so that a lost server is noticed in seconds, and sslmode=require
  // where Tls() says so: a server over the network is never spoken to in
  // the clear unless the text asks for it.
  QString ConnectOptions(const QString& applicationName) const;
  // The text first, then the environment the client library reads (PGHOST,
  // PGHOSTADDR, PGSERVICE, PGSSLMODE) at the moment of the call.
  TTlsMode Tls() const;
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

// Reads a connection text with the client library's own parser, so that it
// means here what it means to the connection. An empty (or blank) text names
// no server: no address and no problem.
TParsedServerAddress ParseServerAddress(const QString& text);
