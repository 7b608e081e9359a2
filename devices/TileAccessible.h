// SPDX-License-Identifier: Apache-2.0
// How assistive technology sees a device's tile: a button named by the
// device and its state, pressed to show the device's panel.
#pragma once

// Makes Qt's accessibility ask us for the tiles' interfaces; once is enough,
// later calls do nothing.
void InstallTileAccessibility();
