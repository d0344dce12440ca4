#pragma once

#include <array>
#include <string_view>

namespace fwtally {

// The process's exit statuses, each with the one message that goes with it.
enum class exit_status : int {
    success = 0,
    usage = 1,         // stdout: usage_text
    cannot_open = 2,   // stdout: cannot_open_text
    short_image = 3,   // stdout: read_error_text (fewer than eight bytes)
    read_failure = 4,  // stdout: read_error_text (a read error after them)
    write_failure = 5, // stderr: write_error_text
};

// The usage text is fixed: it does not echo the name the program was started by.
inline constexpr const char* usage_text = "Usage:\nFwtally {Firmwarefile}\n";
inline constexpr const char* cannot_open_text = "Cannot open Firmware file\n";
inline constexpr const char* read_error_text = "Error reading Firmware\n";
inline constexpr const char* write_error_text = "Error writing output\n";

// Every status by name, with its message, for a front end that tells them apart
// and shows them itself: the browser page is handed this table, as it is handed
// the labels, rather than restating it.
struct named_status {
    exit_status status;
    std::string_view name;
    std::string_view message;
};

inline constexpr std::array<named_status, 6> named_statuses{{
    {exit_status::success, "success", ""},
    {exit_status::usage, "usage", usage_text},
    {exit_status::cannot_open, "cannot_open", cannot_open_text},
    {exit_status::short_image, "short_image", read_error_text},
    {exit_status::read_failure, "read_failure", read_error_text},
    {exit_status::write_failure, "write_failure", write_error_text},
}};

}  // namespace fwtally
