// SPDX-License-Identifier: Apache-2.0
// The other side of the session socket: a copy that is not the running one
// sends it a command, such as "restore" from a second start.
#pragma once

#include <QByteArray>

// Sends `command` (one line, without its "\n") to the running copy's session
// socket and waits at most `timeoutMs` in all for it to be taken. False when
// there is no socket or nobody takes the line in time; nothing else happens
// then.
bool SendSessionCommand(const QByteArray& command, int timeoutMs);
