// Writes the demo release into the folder named on the command line;
// --without-controller-firmware leaves the controller firmware out (the
// Windows build's demo, see DemoRelease.h).
#include "sim/DemoRelease.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using Controller = sim::DemoRelease::Controller;
    Controller controller = Controller::Included;
    std::string folder;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--without-controller-firmware") controller = Controller::LeftOut;
        else if (folder.empty() && !arg.empty() && arg[0] != '-') folder = arg;
        else usable = false;  // a second folder or an unknown option
    }
    if (!usable || folder.empty()) {
        std::cerr << "usage: qv7-make-demo-release [--without-controller-firmware] FOLDER\n";
        return 2;
    }
    try {
        sim::DemoRelease::write(folder, controller);
    } catch (const std::exception& e) {
        std::cerr << "qv7-make-demo-release: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
