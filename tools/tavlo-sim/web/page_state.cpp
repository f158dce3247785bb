#include "tools/tavlo-sim/web/page_state.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "tools/tavlo-sim/web/page_events.h"

namespace tavlosim {

using Lock = std::unique_lock<std::mutex>;

WebView::WebView() : key_signal_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WebView::~WebView() {
    if (key_signal_ >= 0) close(key_signal_);
}

unsigned WebView::show_glass(const devsim::Glass &glass) {
    Lock lock(mutex_);
    if (screen_ > 0 && glass == glass_) return 0;
    glass_ = glass;
    ++screen_;
    changed_.notify_all();
    return screen_;
}

void WebView::show_lights(const devsim::link::Lights &lights) {
    Lock lock(mutex_);
    lights_ = lights;
    ++lights_version_;
    changed_.notify_all();
}

void WebView::add_log(const std::string &line) {
    Lock lock(mutex_);
    log_.push_back(line.substr(0, kLineKept));
    if (log_.size() > kLogKept) log_.pop_front();
    ++log_count_;
    changed_.notify_all();
}

void WebView::set_state(const std::string &state) {
    Lock lock(mutex_);
    state_ = state;
    ++state_version_;
    changed_.notify_all();
}

void WebView::finish(const std::string &state) {
    set_state(state);
    Lock lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool WebView::finished() const {
    Lock lock(mutex_);
    return finished_;
}

bool WebView::press(uint16_t code) {
    {
        Lock lock(mutex_);
        if (finished_ || keys_.size() >= kKeysWaiting) return false;
        keys_.push_back(code);
    }
    const uint64_t one = 1;
    return write(key_signal_, &one, sizeof one) == sizeof one;
}

std::vector<uint16_t> WebView::take_keys() {
    uint64_t count;
    if (read(key_signal_, &count, sizeof count) < 0) count = 0;
    Lock lock(mutex_);
    std::vector<uint16_t> keys(keys_.begin(), keys_.end());
    keys_.clear();
    return keys;
}

bool WebView::changed_since(const WebCursor &seen) const {
    return !seen.started || seen.screen != screen_ || seen.lights != lights_version_ ||
           seen.log != log_count_ || seen.state != state_version_ || finished_;
}

std::string WebView::compose(WebCursor *seen) const {
    std::string events;
    if (!seen->started) events += panel_event();
    if (seen->screen != screen_ && screen_ > 0) events += screen_event(screen_, glass_);
    if (seen->lights != lights_version_) events += lights_event(lights_);
    // Lines that went out of the log before this page took them are skipped.
    const uint64_t first_kept = log_count_ - log_.size() + 1;
    for (uint64_t line = std::max(seen->log + 1, first_kept); line <= log_count_; ++line)
        events += log_event(log_[line - first_kept]);
    if (seen->state != state_version_) events += state_event(state_);
    if (finished_) events += end_event();
    seen->started = true;
    seen->screen = screen_;
    seen->lights = lights_version_;
    seen->log = log_count_;
    seen->state = state_version_;
    return events;
}

std::string WebView::events_since(WebCursor *seen, std::chrono::milliseconds limit, bool *over) {
    Lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return changed_since(*seen); });
    *over = finished_;
    return changed_since(*seen) ? compose(seen) : std::string();
}

}  // namespace tavlosim
