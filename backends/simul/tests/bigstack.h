// Runs a piece of a test on a thread with a large stack: a chain of model callbacks is allowed ten
// thousand calls deep, which the sanitised build's frames do not fit into the main thread's 8 MiB.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

inline void RunOnLargeStack(const std::function<void()> &body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256u << 20);
    pthread_t thread;
    auto entry = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    const int started = pthread_create(&thread, &attr, entry, const_cast<std::function<void()> *>(&body));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(started, 0) << "no thread with a large stack could be started";
    pthread_join(thread, nullptr);
}
