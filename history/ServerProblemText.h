// SPDX-License-Identifier: Apache-2.0
// What the user is told when the history server does not take records: that
// it cannot be reached, that it refuses the connection (in its own words), or
// that it asks for a password this station does not have. The client
// library's texts run over several lines; a log entry is one line.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "history/ImagePolicyMessages.h"

struct TParsedServerAddress;
struct TServerAddress;

// Catalogue messages: the server refuses the connection, and a password is
// asked for and none is given.
inline constexpr int MsgServerRefuses = 108;
inline constexpr int MsgServerPasswordMissing = 109;

// `text` on one line: its lines trimmed and joined by "; ", blank ones left out.
QString OneLine(const QString& text);

// Why the history server named in the settings (or on the command line) is
// not used, for a text that holds a password or cannot be read; nothing for
// a usable text or none. `file` is the station's history, where the records
// stay.
std::optional<std::string> ServerAddressProblemLine(const TParsedServerAddress& server,
                                                    const QString& file);

// The red line for a server that did not take records: `error` is what the
// client library said, `file` where the records wait meanwhile.
std::string ServerLostLine(const TServerAddress& address, const QString& error,
                           const QString& file);

// That the server's identity is not checked, for a connection over the
// network that does not ask for sslmode=verify-full (whatever arrives over
// it, the approved images included, could come from another server);
// nothing where it does, or for a local socket or a service entry, which
// sets its own mode.
std::optional<std::string> ServerIdentityLine(const TServerAddress& address);
