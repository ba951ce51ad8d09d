// What the command line says where the updater's texts speak of the
// window: its buttons ("click OK", "Press Connect"), its menu, and COM port
// numbers on a system whose ports have names of their own. The updater's
// console lines and boxes stay as they are for the window and the logs;
// the terminal shows them through these functions.
#pragma once

#include <functional>
#include <string>

namespace cli {

// The system's name of COM port n ("COM3", "/dev/ttyUSB0"); "" when unknown.
using PortNamer = std::function<std::string(int n)>;

// A console line as the terminal shows it: the window's words replaced
// (terminalText), and "Connected to <device> on COM<n>" naming the port as
// the system does where that is not "COM<n>" (the device's name alone when
// it already holds that path).
std::string terminalLine(const std::string& line, const PortNamer& portName);

// A text of the window (a console line, a box's CR-separated lines) with
// the window's words replaced by the terminal's: "click OK" -> "answer OK",
// "press Connect" -> "run the command again", File > Choose Release
// Folder... -> --app-dir DIR.
std::string terminalText(const std::string& text);

// The box a connect shows on the command line when it found no FTDI device
// at all, instead of the board's power-cycle box: "No FTDI cable found.",
// `problem` (why, e.g. a --port that does not exist; "" = none known) and
// how to check the cable on this system (lines separated by CR).
std::string noCableBoxText(const std::string& problem);

// "No FTDI cable found", with ": <problem>" when one is known.
std::string noCableText(const std::string& problem);
// The console line that stands for the no-response line in that case.
std::string noCableLine(const std::string& problem);

}  // namespace cli
