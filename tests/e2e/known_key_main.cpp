// Process entry of the bridge test builds: the same start-up as the program's, except that the
// invoke key comes from VELORIN_E2E_INVOKE_KEY, so that a test page can post bridge messages
// itself. Only this test build reads it; the program draws its key at random.
#include <cstdlib>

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
        velorin::AppBuilder builder = velorin::AppBuilder::create();
        if (const char* key = std::getenv("VELORIN_E2E_INVOKE_KEY")) builder.invoke_key = key;
        velorin::start_application_with(std::move(builder));
    } catch (const velorin::FatalStop&) {
        return velorin::kExitFatal;
    }
    return velorin::kExitSuccess;
}
