// Whether standard input is an interactive terminal (per-OS file).
#pragma once

namespace cli {

bool stdinIsTerminal();

}  // namespace cli
