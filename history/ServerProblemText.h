// What the user is told when the history server does not take records: that
// it cannot be reached, that it refuses the connection (in its own words), or
// that it asks for a password this station does not have. The client
// library's texts run over several lines; a log entry is one line.
#pragma once

#include <QString>
#include <string>

struct TServerAddress;

// Catalogue messages: the server refuses the connection, and a password is
// asked for and none is given.
inline constexpr int MsgServerRefuses = 108;
inline constexpr int MsgServerPasswordMissing = 109;

// `text` on one line: its lines trimmed and joined by "; ", blank ones left out.
QString OneLine(const QString& text);

// The red line for a server that did not take records: `error` is what the
// client library said, `file` where the records wait meanwhile.
std::string ServerLostLine(const TServerAddress& address, const QString& error,
                           const QString& file);
