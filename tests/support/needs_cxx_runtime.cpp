// A program that needs the C++ runtime, as the tool must not: the check of the
// tool's libraries is run on it too, to show that the check can fail.
#include <iostream>

int main() {
    std::cout << "This program loads the C++ runtime.\n";
}
