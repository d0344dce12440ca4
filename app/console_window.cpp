#include "console_window.hpp"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>

namespace fwtally {

namespace {

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    // Only a console handle has a console mode: a file, a pipe or NUL has none.
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

// A console made with CREATE_NO_WINDOW has no window, and one started hidden
// a window that is never shown: nobody can type in either. Whether a window is
// shown is user32's to say, which a console program need not load at all, so
// it is loaded only when asked; where it will not load, the window counts as
// shown, as a console window is unless asked otherwise.
bool window_shown(HWND window) {
    if (window == nullptr) {
        return false;
    }
    // One of the system's known DLLs, which Windows loads from its own folder alone.
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    const FARPROC address = user32 == nullptr ? nullptr : GetProcAddress(user32, "IsWindowVisible");
    if (address == nullptr) {
        return true;
    }
    // Through the generic function pointer type, which any function's address may take.
    const auto is_window_visible = reinterpret_cast<BOOL(WINAPI*)(HWND)>(reinterpret_cast<void (*)()>(address));
    return is_window_visible(window) != 0;
}

}  // namespace

console_report report_console() {
    // Answers how many processes share the console, whatever room it is given
    // for their ids; 0 where there is no console.
    DWORD processes[2];
    console_report report{
        .processes_attached = GetConsoleProcessList(processes, 2),
        .input_is_console = is_console(STD_INPUT_HANDLE),
        .output_is_console = is_console(STD_OUTPUT_HANDLE),
    };
    // Only where the console is fwtally's alone does its window matter: there,
    // and only there, it is asked whether the window is shown.
    report.has_window = report.processes_attached == 1 && window_shown(GetConsoleWindow());
    return report;
}

void keep_window_until_read() {
    std::fflush(stdout);
    if (!window_closes_unread(report_console())) {
        return;
    }
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen != INVALID_HANDLE_VALUE && keyboard != INVALID_HANDLE_VALUE) {
        static constexpr wchar_t prompt[] = L"\r\nPress Enter to close this window.";
        DWORD written = 0;
        WriteConsoleW(screen, prompt, sizeof prompt / sizeof prompt[0] - 1, &written, nullptr);
        // Line input returns once Enter is pressed; a closed console ends the read.
        SetConsoleMode(keyboard, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
        wchar_t typed[64];
        DWORD read = 0;
        while (ReadConsoleW(keyboard, typed, 64, &read, nullptr) != 0 && read > 0 &&
               typed[read - 1] != L'\n') {
        }
    }
    if (screen != INVALID_HANDLE_VALUE) {
        CloseHandle(screen);
    }
    if (keyboard != INVALID_HANDLE_VALUE) {
        CloseHandle(keyboard);
    }
}

}  // namespace fwtally
