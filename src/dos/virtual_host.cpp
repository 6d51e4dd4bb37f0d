// The virtual host's clock and script.
#include "dos/virtual_host.h"

#include <algorithm>

namespace dos {

void VirtualHost::present(const Screen& screen) {
    ++presents_;
    presented_ = screen;
    if (on_present) on_present(screen, now_);
}

std::optional<std::uint8_t> VirtualHost::wait_key(std::optional<Millis> deadline) {
    if (script_.empty() && !deadline && on_idle) on_idle(*this);
    if (!script_.empty()) {
        const Input& next = script_.front();
        bool arrives = next.at ? (!deadline || *next.at <= *deadline) : !deadline;
        if (arrives) {
            if (next.at) now_ = std::max(now_, *next.at);
            std::uint8_t code = next.code;
            script_.pop_front();
            return code;
        }
    }
    if (deadline) now_ = std::max(now_, *deadline);
    return std::nullopt;
}

std::vector<Tone> VirtualHost::tones() const {
    std::vector<Tone> out;
    for (std::size_t i = 0; i + 1 < timeline_.size(); ++i)
        out.push_back({timeline_[i].hz, timeline_[i + 1].at - timeline_[i].at});
    if (!timeline_.empty() && timeline_.back().hz != 0) out.push_back({timeline_.back().hz, 0});
    return out;
}

} // namespace dos
