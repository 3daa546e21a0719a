/*
 * On Linux, gives setpriority the kernel's thread id, so just the calling thread is changed.
 */
#include "core/thread_priority.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace dj {

void lower_this_thread(int nice) {
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice);
#else
    (void)nice;
#endif
}

}  // namespace dj
