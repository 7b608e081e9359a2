// SPDX-License-Identifier: Apache-2.0
// How the window names a device to people: its serial as the panel shows
// it, with the station's name for the port it is plugged into, when the
// settings give one ("7001 (slot 3)").
#pragma once

#include <QString>

class TDevEntry;

QString DeviceDisplayName(const TDevEntry& entry);
