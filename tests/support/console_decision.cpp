// Tells by its exit status whether fwtally.exe would wait for Enter in the
// console this program was started in: 1 where it would, 0 where not. The Wine
// test starts it in consoles made the ways a launcher may ask for one.
#include "console_window.hpp"

int main() {
    return fwtally::window_closes_unread(fwtally::report_console()) ? 1 : 0;
}
