/*
 * Formats a fatal stop as one line, writes it to standard error and throws. The thread name lives
 * in a per-thread variable, so a thread has to name itself before it stops; otherwise the report
 * shows the placeholder.
 */
#include "base/fatal.h"

#include <cstdio>

namespace velorin {
namespace {

thread_local std::string t_thread_name = "<unnamed>";

}  // namespace

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }
const std::string& current_thread_name() { return t_thread_name; }

std::string fatal_report(std::string_view thread, std::string_view file, unsigned line,
                         unsigned column, std::string_view message) {
    std::string out = "velorin: fatal error in thread '";
    out += thread;
    out += "' at ";
    out += file;
    out += ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
    // Keep the report on one line whatever the message holds.
    for (char c : message) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

void fatal_stop(std::string_view message, std::source_location where) {
    std::string report = fatal_report(current_thread_name(), where.file_name(), where.line(),
                                      where.column(), message);
    report += '\n';
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    // Thrown after the flush, so the report is out before any destructor runs; the exception
    // carries the bare message only.
    throw FatalStop{std::string(message)};
}

}  // namespace velorin
