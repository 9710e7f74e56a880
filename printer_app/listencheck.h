// SPDX-License-Identifier: Apache-2.0
// PAPPL listens on every address a host name has that it can bind, and runs
// on the others when one is taken (on [::1] alone when another program has
// the port on 127.0.0.1): clients of the taken address would reach that
// other program. The server checks every address first.
#pragma once

#include <string>

// The first address of `host` ("*" for every address) on which TCP `port`
// is taken by another socket, as text; empty when none is.
std::string TakenAddress(const std::string& host, int port);
