// SPDX-License-Identifier: Apache-2.0
// Makes the next receive on any netlink socket of this process fail as an
// overflowed socket does (ENOBUFS): the kernel dropped events that did not
// fit. Everything else is received as usual.
#pragma once

// Arms the failure for the next receive on a netlink socket.
void FailNextNetlinkReceiveWithOverflow();
// Whether the armed failure has been handed out.
bool NetlinkOverflowDelivered();
