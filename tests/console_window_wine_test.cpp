#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>

#include "console_window.hpp"

namespace fwtally::testing {
namespace {

// A console of this process's own, with a window (Wine draws one where it has a
// display): as Windows gives fwtally.exe when an image is dropped on it. Each
// case points the standard handles where a caller might and sees whether the
// window asks for Enter.
class ConsoleOfItsOwn : public ::testing::Test {
protected:
    void SetUp() override {
        FreeConsole();
        ASSERT_TRUE(AllocConsole());
        keyboard_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        nul_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(keyboard_, INVALID_HANDLE_VALUE);
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
        ASSERT_NE(nul_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override {
        for (const HANDLE handle : {keyboard_, screen_, nul_}) {
            if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
        FreeConsole();
    }

    // An Enter pressed and released: two input events.
    void press_enter() const {
        INPUT_RECORD records[2] = {};
        for (int index = 0; index < 2; ++index) {
            KEY_EVENT_RECORD& key = records[index].Event.KeyEvent;
            records[index].EventType = KEY_EVENT;
            key.bKeyDown = index == 0;
            key.wRepeatCount = 1;
            key.wVirtualKeyCode = VK_RETURN;
            key.uChar.UnicodeChar = L'\r';
        }
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(keyboard_, records, 2, &written));
        ASSERT_EQ(written, 2U);
    }

    // The screen emptied, so that what fwtally writes next can be looked for.
    void clear_screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
        const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        DWORD written = 0;
        ASSERT_TRUE(FillConsoleOutputCharacterW(screen_, L' ', cells, {0, 0}, &written));
        ASSERT_TRUE(SetConsoleCursorPosition(screen_, {0, 0}));
    }

    bool screen_shows(const wchar_t* text) const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
        std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), L' ');
        DWORD read = 0;
        EXPECT_TRUE(ReadConsoleOutputCharacterW(screen_, shown.data(), static_cast<DWORD>(shown.size()), {0, 0}, &read));
        return shown.find(text) != std::wstring::npos;
    }

    HANDLE keyboard_ = INVALID_HANDLE_VALUE;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    HANDLE nul_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleOfItsOwn, WaitsOnlyWhereNoHandleIsRedirected) {
    struct case_ {
        const char* how_started;
        bool input_redirected;
        bool output_redirected;
        bool waits;
    };
    const case_ cases[] = {
        {"a file dropped on the .exe", false, false, true},
        {"a launcher giving it input from a file", true, false, false},
        {"a launcher taking its output", false, true, false},
        {"a launcher redirecting both", true, true, false},
    };
    for (const case_& each : cases) {
        SCOPED_TRACE(each.how_started);
        SetStdHandle(STD_INPUT_HANDLE, each.input_redirected ? nul_ : keyboard_);
        SetStdHandle(STD_OUTPUT_HANDLE, each.output_redirected ? nul_ : screen_);
        // Standard error stays the console's, as a launcher that redirects
        // only what it reads or writes leaves it.
        SetStdHandle(STD_ERROR_HANDLE, screen_);
        clear_screen();
        ASSERT_TRUE(FlushConsoleInputBuffer(keyboard_));
        // Pressed before it is asked for, so that a window that waits closes.
        press_enter();
        keep_window_until_read();
        EXPECT_EQ(screen_shows(L"Press Enter to close this window."), each.waits);
    }
}

// The path of a program built beside this test.
std::wstring beside_this_test(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// A console that Windows makes for a program it starts, as a launcher asks for
// one: console_decision.exe tells whether fwtally.exe would wait in it. Where
// no window is shown, nobody can press Enter.
TEST(ConsoleMadeForAProgram, WaitsOnlyWhereItsWindowIsShown) {
    struct case_ {
        const char* how_started;
        DWORD creation_flags;
        bool started_hidden;
        bool waits;
    };
    const case_ cases[] = {
        {"in a console with no window (CREATE_NO_WINDOW)", CREATE_NO_WINDOW, false, false},
        {"in a new console whose window is hidden", CREATE_NEW_CONSOLE, true, false},
    };
    const std::wstring program = beside_this_test(L"console_decision.exe");
    for (const case_& each : cases) {
        SCOPED_TRACE(each.how_started);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (each.started_hidden) {
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = SW_HIDE;
        }
        std::wstring command_line = L"\"" + program + L"\"";
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                   each.creation_flags, nullptr, nullptr, &startup, &process));
        // The program decides and ends at once; the bound only keeps a fault
        // from hanging the test.
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 120'000), WAIT_OBJECT_0);
        DWORD status = 2;
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &status));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(status, each.waits ? 1U : 0U);
    }
}

}  // namespace
}  // namespace fwtally::testing
