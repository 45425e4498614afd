// Which thread is the main thread: the process entry records it, the event loop checks it.
#pragma once

namespace velorin {

void mark_main_thread();
bool on_main_thread();

}  // namespace velorin
