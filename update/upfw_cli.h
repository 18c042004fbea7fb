// The `update` command line: boot-parameter options act as they are met,
// then the image is checked, listed, analysed and installed as asked, and
// the outcome goes to the result log "/mnt/nand/upfw.log" and the exit
// status.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr const char *UPFW_LOG_PATH = "/mnt/nand/upfw.log";
constexpr const char *UPFW_DEFAULT_IMAGE = "/dev/shm/updateFM.bin";
constexpr int UPFW_MISMATCH = -14;

extern char upfw_file[128];

// The result log's message of a code (no line end).
const char *upfw_result_text(int code);
// Writes the code and the message (at most 255 characters) to a temporary
// file that then replaces the log; the message is echoed on stderr. When
// that file cannot be written (a full flash) the log is rewritten in place,
// and when that fails too it is removed: the log names this run's result or
// none. The byte count of the message, or -1 (no log of this run).
int UPFW_log(int code, const char *message);

int handle_options(int argc, char *argv[]);
void show_usage();
void show_version();
// The whole program; ends the process.
[[noreturn]] void upfw_main(int argc, char *argv[]);
