// Hosts written the way firmware teams write them, on an event loop or a pool of threads:
// each asks for the user and password form, then upgrades in ten chunks of work that other
// threads do, with the progress bar moved by the loop's timer, and ends on a success
// screen:   loop_host KIND   KIND: glib, libuv, asio, libevent, future, pool
// Every wait goes through the library's own way of waiting (GCond, uv's thread pool,
// Asio's timers, libevent's, futures, condition variables), never the C library's names.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <event2/event.h>
#include <glib.h>
#include <uv.h>

#include "tavlo.h"

namespace {

using namespace std::chrono_literals;

constexpr int kChunks = 10;

// One chunk of the upgrade: 30 ms of work on a worker thread.
void write_chunk() { std::this_thread::sleep_for(30ms); }

void show(int chunks_done) {
    CTavlo().SetUpgradingProgressBar(chunks_done * 100 / kChunks);
    printf("upgrade: %d %%\n", chunks_done * 100 / kChunks);
    fflush(stdout);
}

// ---- GLib: the main loop's timeout, a worker that waits on a GCond with a deadline ----

struct GlibUpgrade {
    GMutex mutex;
    GCond cond;
    int asked = 0, done = 0;
    GMainLoop *loop;
};

gpointer glib_worker(gpointer data) {
    GlibUpgrade *u = static_cast<GlibUpgrade *>(data);
    g_mutex_lock(&u->mutex);
    while (u->done < kChunks) {
        const gint64 until = g_get_monotonic_time() + 100 * G_TIME_SPAN_MILLISECOND;
        if (u->asked == u->done) {
            g_cond_wait_until(&u->cond, &u->mutex, until);
            continue;
        }
        g_mutex_unlock(&u->mutex);
        write_chunk();
        g_mutex_lock(&u->mutex);
        ++u->done;
    }
    g_mutex_unlock(&u->mutex);
    return nullptr;
}

gboolean glib_tick(gpointer data) {
    GlibUpgrade *u = static_cast<GlibUpgrade *>(data);
    g_mutex_lock(&u->mutex);
    const int done = u->done;
    if (u->asked == done && done < kChunks) {
        ++u->asked;
        g_cond_signal(&u->cond);
    }
    g_mutex_unlock(&u->mutex);
    show(done);
    if (done < kChunks) return G_SOURCE_CONTINUE;
    g_main_loop_quit(u->loop);
    return G_SOURCE_REMOVE;
}

void upgrade_glib() {
    GlibUpgrade u;
    g_mutex_init(&u.mutex);
    g_cond_init(&u.cond);
    u.loop = g_main_loop_new(nullptr, FALSE);
    GThread *worker = g_thread_new("writer", glib_worker, &u);
    g_timeout_add(50, glib_tick, &u);
    g_main_loop_run(u.loop);
    g_thread_join(worker);
    g_main_loop_unref(u.loop);
}

// ---- libuv: a repeating timer, each chunk on uv's thread pool -------------------------

struct UvUpgrade {
    uv_timer_t timer;
    uv_work_t work;
    int done = 0;
    bool writing = false;
};

void upgrade_libuv() {
    UvUpgrade u;
    uv_loop_t *loop = uv_default_loop();
    u.timer.data = u.work.data = &u;
    uv_timer_init(loop, &u.timer);
    uv_timer_start(
        &u.timer,
        [](uv_timer_t *timer) {
            UvUpgrade *u = static_cast<UvUpgrade *>(timer->data);
            show(u->done);
            if (u->done == kChunks) {
                uv_timer_stop(timer);
                uv_close(reinterpret_cast<uv_handle_t *>(timer), nullptr);
                return;
            }
            if (u->writing) return;
            u->writing = true;
            uv_queue_work(
                timer->loop, &u->work, [](uv_work_t *) { write_chunk(); },
                [](uv_work_t *work, int) {
                    UvUpgrade *u = static_cast<UvUpgrade *>(work->data);
                    ++u->done;
                    u->writing = false;
                });
        },
        50, 50);
    uv_run(loop, UV_RUN_DEFAULT);
    uv_loop_close(loop);
}

// ---- Boost.Asio: a steady timer, each chunk posted to a thread pool -----------------

void upgrade_asio() {
    boost::asio::io_context io;
    boost::asio::thread_pool pool(2);
    boost::asio::steady_timer timer(io);
    std::atomic<int> done{0};
    std::atomic<bool> writing{false};
    std::function<void(const boost::system::error_code &)> tick =
        [&](const boost::system::error_code &) {
            show(done.load());
            if (done.load() == kChunks) return;
            if (!writing.exchange(true))
                boost::asio::post(pool, [&] {
                    write_chunk();
                    boost::asio::post(io, [&] {
                        ++done;
                        writing = false;
                    });
                });
            timer.expires_after(50ms);
            timer.async_wait(tick);
        };
    timer.expires_after(50ms);
    timer.async_wait(tick);
    io.run();  // until the last tick, which sets no timer
    pool.join();
}

// ---- libevent: a persistent timer event, each chunk on a thread of its own -----------

struct EventUpgrade {
    std::atomic<int> done{0};
    std::thread writer;
    event_base *base;
};

void upgrade_libevent() {
    EventUpgrade u;
    u.base = event_base_new();
    event *tick = event_new(
        u.base, -1, EV_PERSIST,
        [](evutil_socket_t, short, void *data) {
            EventUpgrade *u = static_cast<EventUpgrade *>(data);
            show(u->done.load());
            if (u->done.load() == kChunks) {
                event_base_loopbreak(u->base);
                return;
            }
            if (u->writer.joinable()) return;
            u->writer = std::thread([u] {
                write_chunk();
                ++u->done;
            });
            u->writer.join();
        },
        &u);
    const timeval every = {0, 50000};
    event_add(tick, &every);
    event_base_dispatch(u.base);
    event_free(tick);
    event_base_free(u.base);
}

// ---- std::async: each chunk a future, looked at every 10 ms --------------------------

void upgrade_future() {
    for (int done = 0; done < kChunks; ++done) {
        show(done);
        std::future<void> chunk = std::async(std::launch::async, write_chunk);
        while (chunk.wait_for(10ms) != std::future_status::ready) {}
    }
    show(kChunks);
}

// ---- a pool of 8 threads with a queue, the main thread waiting with a time-out -------

void upgrade_pool() {
    std::mutex mutex;
    std::condition_variable work, progress;
    std::deque<int> queue;
    int done = 0;
    bool stop = false;
    std::vector<std::thread> pool;
    for (int i = 0; i < 8; ++i)
        pool.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                work.wait(lock, [&] { return stop || !queue.empty(); });
                if (queue.empty()) return;
                queue.pop_front();
                lock.unlock();
                write_chunk();
                lock.lock();
                ++done;
                progress.notify_one();
            }
        });
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < kChunks; ++i) queue.push_back(i);
    work.notify_all();
    int shown = -1;
    while (shown < kChunks) {
        progress.wait_for(lock, 25ms);
        if (done == shown) continue;
        shown = done;
        lock.unlock();
        show(shown);
        lock.lock();
    }
    stop = true;
    work.notify_all();
    lock.unlock();
    for (std::thread &thread : pool) thread.join();
}

}  // namespace

int main(int argc, char **argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    const struct {
        const char *name;
        void (*upgrade)();
    } kinds[] = {{"glib", upgrade_glib},     {"libuv", upgrade_libuv},
                 {"asio", upgrade_asio},     {"libevent", upgrade_libevent},
                 {"future", upgrade_future}, {"pool", upgrade_pool}};
    for (const auto &k : kinds) {
        if (kind != k.name) continue;
        CTavlo ui;
        ui.Init();
        char user[32] = "", password[32] = "";
        const int answer = ui.OpenUserSetting(user, sizeof user, password, sizeof password);
        printf("form: %d user \"%s\"\n", answer, user);
        k.upgrade();
        ui.DispNoticeInfo("Upgrade done");
        printf("done\n");
        return 0;
    }
    fprintf(stderr, "usage: %s glib|libuv|asio|libevent|future|pool\n", argv[0]);
    return 2;
}
