// A program that needs the maths library, as the tool must not: the check of
// the tool's libraries is run on it too, to show that it refuses libm.
#include <cmath>

int main() {
    // erf has no instruction of its own: the call goes to libm.
    volatile double input = 0.5;
    return std::erf(input) > 1.0 ? 1 : 0;
}
