/*
 * Thin pthread wrappers that reduce each call's result to 0 or -1.
 */
#include "kxstd.h"

#include <cstdio>

int kx_task_create_join(kx_task_t *task, kx_task_body body, void *arg) {
    if (!task || !body)
        return -1;
    // Default attributes, so the thread is joinable and is released only by kx_task_join.
    return pthread_create(task, nullptr, body, arg) == 0 ? 0 : -1;
}

int kx_task_join(kx_task_t task) { return pthread_join(task, nullptr) == 0 ? 0 : -1; }

int kx_task_set_name(const char *name) {
    if (!name)
        return -1;
    char cut[16];
    // Cut to 15 characters plus the NUL, the most pthread_setname_np takes on Linux; a longer name
    // would make the call fail.
    snprintf(cut, sizeof cut, "%s", name);
    return pthread_setname_np(pthread_self(), cut) == 0 ? 0 : -1;
}

int kx_mutex_init(kx_mutex_t *m) { return m && pthread_mutex_init(m, nullptr) == 0 ? 0 : -1; }
int kx_mutex_lock(kx_mutex_t *m) { return m && pthread_mutex_lock(m) == 0 ? 0 : -1; }
int kx_mutex_unlock(kx_mutex_t *m) { return m && pthread_mutex_unlock(m) == 0 ? 0 : -1; }
int kx_mutex_uninit(kx_mutex_t *m) { return m && pthread_mutex_destroy(m) == 0 ? 0 : -1; }
