/* Stands in for Microsoft's WebView2 bootstrapper in the installer test. It appends the arguments
 * it was started with, one line, to the file named by VELORIN_TEST_BOOTSTRAPPER_LOG, and exits
 * with the status in VELORIN_TEST_BOOTSTRAPPER_EXIT (0 when unset). It installs nothing. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* log_path = _wgetenv(L"VELORIN_TEST_BOOTSTRAPPER_LOG");
    if (log_path && *log_path) {
        FILE* log = _wfopen(log_path, L"a");
        if (log) {
            for (int i = 1; i < argc; ++i)
                fprintf(log, "%s%ls", i > 1 ? " " : "", argv[i]);
            fprintf(log, "\n");
            fclose(log);
        }
    }
    const wchar_t* status = _wgetenv(L"VELORIN_TEST_BOOTSTRAPPER_EXIT");
    return status ? _wtoi(status) : 0;
}
