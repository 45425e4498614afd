// Process entry. The program takes no arguments and reads none; everything it does is compiled in.
#include "program/exit_status.h"
#include "base/fatal.h"
#include "base/main_thread.h"
#include "program/process_args.h"
#include "program/start_application.h"

int main(int argc, char** argv) {
    velorin::set_current_thread_name("main");
    velorin::store_process_args(argc, argv);
    velorin::mark_main_thread();
    try {
        velorin::start_application();
    } catch (const velorin::FatalStop&) {
        // The report is on standard error already; unwinding released what the thread held.
        return velorin::kExitFatal;
    }
    return velorin::kExitSuccess;
}
