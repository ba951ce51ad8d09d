// Writes the demo release into the folder named on the command line.
#include "sim/DemoRelease.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qv7-make-demo-release FOLDER\n";
        return 2;
    }
    try {
        sim::DemoRelease::write(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "qv7-make-demo-release: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
